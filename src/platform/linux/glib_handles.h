/*
 * Owning handles for GLib resources: deleters for unique_ptr, and move-only handles for event
 * sources and signal connections. An empty handle holds 0 or null, so resetting it again does
 * nothing. A source that ends through its callback's answer must be forgotten, or the handle would
 * later try to remove an id it no longer owns.
 */
#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>
#include <glib.h>

namespace moku::linux_desktop {

// Drops one reference, so a borrowed object needs a reference of its own before it is wrapped.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GStrvDeleter {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// A GLib source (timeout, idle) that is removed when this handle goes.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  ~SourceId() { reset(); }
  SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SourceId& operator=(SourceId&& other) noexcept {
    if (this != &other) {
      // Assigning a new source cancels the one held so far.
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  void reset() {
    if (id_) g_source_remove(std::exchange(id_, 0));
  }
  // The source removed itself (its callback answered G_SOURCE_REMOVE).
  void forget() { id_ = 0; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

// A signal connection that is cut when this handle goes.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
    // GLib sets instance_ to null when the object dies, so reset does not disconnect from a dead
    // object.
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  ~SignalConnection() { reset(); }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      reset();
      if (other.instance_) {
        // GLib stores the address of the field itself, so a move has to unregister the old
        // handle's field and register the new one. Otherwise, when a vector of connections grows,
        // GLib would later write into freed memory.
        g_object_remove_weak_pointer(G_OBJECT(other.instance_), &other.instance_);
        instance_ = std::exchange(other.instance_, nullptr);
        id_ = std::exchange(other.id_, 0);
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
      }
    }
    return *this;
  }
  void reset() {
    if (instance_) {
      g_signal_handler_disconnect(instance_, id_);
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
      instance_ = nullptr;
    }
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace moku::linux_desktop

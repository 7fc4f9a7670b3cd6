/*
 * Gets the session bus asynchronously and then sends two independent calls over it, one about a
 * name's owner and one for the shell's version. Their replies may come in either order; each adds
 * what it learned to the shared host_ and counts waiting_ down, and the later one hands host_ to
 * the callback. One cancellable covers every step, and the destructor cancels it, so each callback
 * tests for cancellation before it touches the object.
 */
#include "platform/linux/x11/xwayland_host_probe.h"

#include <memory>
#include <string_view>
#include <utility>

namespace moku::linux_desktop {

namespace {

// A shell that takes longer than this to tell its version counts as one of unknown version.
constexpr int kAnswerTimeoutMs = 5000;

using VariantPtr = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// The reply of a call, or none when the call failed or was cancelled (then the probe is gone).
VariantPtr reply(GObject* bus, GAsyncResult* result, bool* cancelled) {
  GError* error = nullptr;
  VariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error), &g_variant_unref);
  GErrorPtr owner(error);
  *cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  return answer;
}

}  // namespace

XwaylandHostProbe::XwaylandHostProbe(std::function<void(const XwaylandHost&)> answered)
    : answered_(std::move(answered)) {
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &XwaylandHostProbe::busReady, this);
}

XwaylandHostProbe::~XwaylandHostProbe() { g_cancellable_cancel(cancellable_.get()); }

void XwaylandHostProbe::busReady(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
  GErrorPtr errorOwner(error);
  // After a cancel the probe may already be destroyed, so `data` must not be used before this
  // test.
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<XwaylandHostProbe*>(data);
  if (!bus) {
    self->answered_(self->host_);
    return;
  }
  // One for each call below; a further call has to raise this number, or the callback runs before
  // its answer is in.
  self->waiting_ = 2;
  g_dbus_connection_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", "org.gnome.Mutter.DisplayConfig"),
                         G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, self->cancellable_.get(),
                         &XwaylandHostProbe::ownerAnswered, self);
  // Without auto-start, asking never launches a shell: if the name has no owner the call just
  // fails.
  g_dbus_connection_call(bus.get(), "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.gnome.Shell", "ShellVersion"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs, self->cancellable_.get(),
                         &XwaylandHostProbe::versionAnswered, self);
}

void XwaylandHostProbe::ownerAnswered(GObject* bus, GAsyncResult* result, gpointer data) {
  bool cancelled = false;
  const VariantPtr answer = reply(bus, result, &cancelled);
  if (cancelled) return;
  auto* self = static_cast<XwaylandHostProbe*>(data);
  if (answer) {
    gboolean owned = FALSE;
    g_variant_get(answer.get(), "(b)", &owned);
    // Or-ed in, because versionAnswered may already have set it and a "no" here must not undo
    // that.
    self->host_.mutter = self->host_.mutter || owned;
  }
  // A failed or timed-out call counts as answered too, otherwise the callback would never run.
  self->oneAnswered();
}

void XwaylandHostProbe::versionAnswered(GObject* bus, GAsyncResult* result, gpointer data) {
  bool cancelled = false;
  const VariantPtr answer = reply(bus, result, &cancelled);
  if (cancelled) return;
  auto* self = static_cast<XwaylandHostProbe*>(data);
  if (answer) {
    // Whoever owns org.gnome.Shell is a shell on mutter, whatever it says its version is.
    self->host_.mutter = true;
    GVariant* value = nullptr;
    g_variant_get(answer.get(), "(v)", &value);
    // Unpacking "v" hands over a new reference, released here at the end of the block; `text`
    // points into it and is parsed before that.
    const VariantPtr owner(value, &g_variant_unref);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      gsize length = 0;
      const gchar* text = g_variant_get_string(value, &length);
      self->host_.shell = readShellVersion(std::string_view(text, length));
    }
  }
  self->oneAnswered();
}

void XwaylandHostProbe::oneAnswered() {
  if (--waiting_ == 0) answered_(host_);
}

}  // namespace moku::linux_desktop

#pragma once

#include <functional>

#include <gio/gio.h>

#include "platform/linux/glib_handles.h"
#include "platform/linux/xwayland_input_shape.h"

namespace moku::linux_desktop {

// Asks the session bus once, without waiting, which compositor runs the session's Xwayland:
// whether mutter's names have an owner, and GNOME Shell's version. `answered` is called
// once on the main thread, with nothing known when there is no bus; never after this goes.
class XwaylandHostProbe {
 public:
  explicit XwaylandHostProbe(std::function<void(const XwaylandHost&)> answered);
  ~XwaylandHostProbe();
  XwaylandHostProbe(const XwaylandHostProbe&) = delete;
  XwaylandHostProbe& operator=(const XwaylandHostProbe&) = delete;

 private:
  static void busReady(GObject*, GAsyncResult* result, gpointer self);
  static void ownerAnswered(GObject* bus, GAsyncResult* result, gpointer self);
  static void versionAnswered(GObject* bus, GAsyncResult* result, gpointer self);
  void oneAnswered();

  std::function<void(const XwaylandHost&)> answered_;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
  XwaylandHost host_;
  int waiting_ = 0;
};

}  // namespace moku::linux_desktop

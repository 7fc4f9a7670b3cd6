#pragma once

#include <gdk/gdk.h>

#include "platform/linux/gtk/gdk_screens.h"
#include "platform/pointer.h"

namespace moku::linux_desktop {

// The pointer from the X server: one query of the root window gives position and buttons.
// Under Xwayland the server knows the pointer only while it is over X windows, and answers
// the last position it saw while it is over a Wayland one: `inWaylandSession` says so.
class X11Pointer : public Pointer {
 public:
  X11Pointer(GdkDisplay* display, const GdkScreens& screens, bool inWaylandSession);
  PointerState state() const override;
  bool knowsGlobalLocation() const override { return !inWaylandSession_; }

 private:
  GdkDisplay* display_;
  const GdkScreens& screens_;
  bool inWaylandSession_;
};

}  // namespace moku::linux_desktop

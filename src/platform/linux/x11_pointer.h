#pragma once

#include <gdk/gdk.h>

#include "platform/linux/gdk_screens.h"
#include "platform/pointer.h"

namespace moku::linux_desktop {

// The pointer from the X server: one query of the root window gives position and buttons.
class X11Pointer : public Pointer {
 public:
  X11Pointer(GdkDisplay* display, const GdkScreens& screens);
  PointerState state() const override;

 private:
  GdkDisplay* display_;
  const GdkScreens& screens_;
};

}  // namespace moku::linux_desktop

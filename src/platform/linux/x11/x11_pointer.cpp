/*
 * Turns one blocking query of the X server into a global location in points and a set of button
 * flags; without an X11 display, or when the query fails, the caller gets a default PointerState.
 */
#include "platform/linux/x11/x11_pointer.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace moku::linux_desktop {

X11Pointer::X11Pointer(GdkDisplay* display, const GdkScreens& screens, bool inWaylandSession)
    : display_(display), screens_(screens), inWaylandSession_(inWaylandSession) {}

PointerState X11Pointer::state() const {
  PointerState state;
  if (!GDK_IS_X11_DISPLAY(display_)) return state;
  Display* x = gdk_x11_display_get_xdisplay(display_);
  Window root = DefaultRootWindow(x), child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  // False also means that the pointer is on another screen, whose coordinates would not count from
  // this root.
  if (!XQueryPointer(x, root, &root, &child, &rootX, &rootY, &winX, &winY, &mask)) return state;
  // The server counts device pixels; with a display scale of 2 a point is two of them.
  const double scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(gdk_display_get_default_screen(display_)));
  state.location = screens_.layout().toGlobal(Point{rootX / scale, rootY / scale});
  // X numbers the middle button 2 and the right one 3.
  if (mask & Button1Mask) state.pressedButtons |= mouse_button::Left;
  if (mask & Button3Mask) state.pressedButtons |= mouse_button::Right;
  if (mask & Button2Mask) state.pressedButtons |= mouse_button::Middle;
  return state;
}

}  // namespace moku::linux_desktop

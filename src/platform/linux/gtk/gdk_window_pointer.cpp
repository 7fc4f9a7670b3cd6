/*
 * Reads the pointer's position and buttons through GDK relative to the followed window; without a
 * window or a pointer device the state stays at its defaults.
 */
#include "platform/linux/gtk/gdk_window_pointer.h"

namespace moku::linux_desktop {

PointerState GdkWindowPointer::state() const {
  PointerState state;
  if (!window_) return state;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_->gtkWindow()));
  if (!window) return state;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!device) return state;
  double x = 0, y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(window, device, &x, &y, &mask);
  // From the window's top-left corner, y down, to global coordinates.
  const Rect frame = window_->frame();
  // With a frame at y 100 and height 200, a pointer 50 below the top edge is at 100 + 200 - 50 =
  // 250.
  state.location = Point{frame.x + x, frame.y + frame.height - y};
  if (mask & GDK_BUTTON1_MASK) state.pressedButtons |= mouse_button::Left;
  if (mask & GDK_BUTTON3_MASK) state.pressedButtons |= mouse_button::Right;
  if (mask & GDK_BUTTON2_MASK) state.pressedButtons |= mouse_button::Middle;
  return state;
}

}  // namespace moku::linux_desktop

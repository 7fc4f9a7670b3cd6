#include "platform/linux/gtk_pet_window.h"

#include <algorithm>
#include <cmath>

#include <gdk/gdkx.h>

namespace moku::linux_desktop {

GtkPetWindow::GtkPetWindow(const GdkScreens& screens, const Rect& frame, bool skipTaskbar)
    : screens_(screens), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  g_object_ref_sink(window_);
  GtkWindow* window = gtkWindow();
  gtk_window_set_title(window, "Moku");
  gtk_window_set_decorated(window, FALSE);
  gtk_widget_set_app_paintable(window_, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
    gtk_widget_set_visual(window_, rgba);
  }
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, skipTaskbar);
  gtk_window_set_skip_pager_hint(window, skipTaskbar);
  gtk_window_set_accept_focus(window, TRUE);
  // Shown without taking the keyboard from whatever the user is doing.
  gtk_window_set_focus_on_map(window, FALSE);

  // Clear to fully transparent: the page draws only the pet.
  g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_save(cr);
                     cairo_set_source_rgba(cr, 0, 0, 0, 0);
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     cairo_paint(cr);
                     cairo_restore(cr);
                     return FALSE;
                   }),
                   nullptr);
  // Some window managers copy the input shape to their frame only when it changes after
  // mapping, so it is set again once the window is on screen.
  g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkPetWindow*>(self)->applyInputShape();
                     return FALSE;
                   }),
                   this);
  setFrame(frame);
  gtk_widget_realize(window_);
}

GtkPetWindow::~GtkPetWindow() {
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void GtkPetWindow::setFrame(const Rect& frame) {
  frame_ = frame;
  const Rect desktop = screens_.layout().toDesktop(frame);
  const int width = std::max(1, int(std::lround(desktop.width)));
  const int height = std::max(1, int(std::lround(desktop.height)));
  gtk_widget_set_size_request(window_, width, height);
  gtk_window_resize(gtkWindow(), width, height);
  gtk_window_move(gtkWindow(), int(std::lround(desktop.x)), int(std::lround(desktop.y)));
  if (GdkWindow* gdkWindow = gtk_widget_get_window(window_)) {
    gdk_window_move_resize(gdkWindow, int(std::lround(desktop.x)), int(std::lround(desktop.y)), width, height);
  }
}

void GtkPetWindow::setIgnoresMouseEvents(bool ignore) {
  ignoresMouse_ = ignore;
  applyInputShape();
}

void GtkPetWindow::applyInputShape() {
  if (ignoresMouse_) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(window_, nullptr);
  }
}

void GtkPetWindow::orderFrontRegardless() {
  gtk_widget_show_all(window_);
  if (GdkWindow* gdkWindow = gtk_widget_get_window(window_)) gdk_window_raise(gdkWindow);
}

void GtkPetWindow::orderOut() { gtk_widget_hide(window_); }

void GtkPetWindow::makeKeyAndOrderFront() {
  gtk_widget_show_all(window_);
  present();
}

void GtkPetWindow::present() {
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  const guint32 timestamp =
      gdkWindow && GDK_IS_X11_WINDOW(gdkWindow) ? gdk_x11_get_server_time(gdkWindow) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(gtkWindow(), timestamp);
}

}  // namespace moku::linux_desktop

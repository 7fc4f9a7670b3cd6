#include "platform/linux/gnome/shell_pet_window.h"

#include <cmath>

#include <gdk/gdkwayland.h>

#include "platform/linux/gnome/gnome_shell_link.h"

namespace moku::linux_desktop {

ShellPetWindow::ShellPetWindow(const GdkScreens& screens, GnomeShellLink& link, const Rect& frame,
                               const char* applicationId)
    : screens_(screens), link_(link), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  g_object_ref_sink(window_);
  GtkWindow* window = gtkWindow();
  gtk_window_set_title(window, "Moku");
  gtk_window_set_decorated(window, FALSE);
  gtk_widget_set_app_paintable(window_, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
    gtk_widget_set_visual(window_, rgba);
  }
  clearToTransparent(window_);
  g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer id) {
                     gdk_wayland_window_set_application_id(gtk_widget_get_window(widget), static_cast<const char*>(id));
                   }),
                   const_cast<char*>(applicationId));
  // A new surface (mapped again after hiding) starts with the input region it had.
  g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* window = static_cast<ShellPetWindow*>(self);
                     window->applyInputShape();
                     // The extension places a window of its client when it appears; a map after
                     // hiding is a new appearance at the frame last asked for.
                     window->sendFrame();
                     return FALSE;
                   }),
                   this);
  link_.windowFrame = [this](const Rect& desktop) { placed(desktop); };
  placed_ = link_.lastWindowFrame();
  setFrame(frame);
}

ShellPetWindow::~ShellPetWindow() {
  link_.windowFrame = nullptr;
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

Rect ShellPetWindow::frame() const { return screens_.layout().toGlobal(placed_.value_or(asked_)); }

void ShellPetWindow::setFrame(const Rect& frame) {
  asked_ = screens_.layout().toDesktop(frame);
  const int width = std::max(1, int(std::lround(asked_.width)));
  const int height = std::max(1, int(std::lround(asked_.height)));
  gtk_window_set_default_size(gtkWindow(), width, height);
  gtk_window_resize(gtkWindow(), width, height);
  sendFrame();
}

void ShellPetWindow::sendFrame() {
  link_.place(int(std::lround(asked_.x)), int(std::lround(asked_.y)), int(std::lround(asked_.width)),
              int(std::lround(asked_.height)));
}

void ShellPetWindow::placed(const Rect& desktop) {
  const Rect before = frame();
  placed_ = desktop;
  if (frame() != before && frameObserver_) frameObserver_();
}

void ShellPetWindow::applyInputShape() {
  applyWaylandInputRegion(window_, region());
}

void ShellPetWindow::orderFrontRegardless() { gtk_widget_show_all(window_); }

void ShellPetWindow::orderOut() { gtk_widget_hide(window_); }

void ShellPetWindow::makeKeyAndOrderFront() {
  orderFrontRegardless();
  activate();
}

// A Wayland client may not take the keyboard by itself; the shell gives it on the extension's word.
void ShellPetWindow::activate() { link_.activate(); }

}  // namespace moku::linux_desktop

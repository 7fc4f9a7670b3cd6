#include "platform/linux/gtk_pet_window.h"

#include <algorithm>
#include <cmath>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace moku::linux_desktop {

namespace {

int rounded(double v) { return int(std::lround(v)); }

}  // namespace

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
  gtk_widget_realize(window_);
  gdk_window_add_filter(gtk_widget_get_window(window_), &GtkPetWindow::windowFilter, this);
  setFrame(frame);
}

GtkPetWindow::~GtkPetWindow() {
  gdk_window_remove_filter(gtk_widget_get_window(window_), &GtkPetWindow::windowFilter, this);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

Rect GtkPetWindow::frame() const { return screens_.layout().toGlobal(answered_ ? *answered_ : requested_); }

void GtkPetWindow::setFrame(const Rect& frame) {
  requested_ = screens_.layout().toDesktop(frame);
  answered_.reset();
  requestFrame();
}

void GtkPetWindow::requestFrame() {
  const int x = rounded(requested_.x);
  const int y = rounded(requested_.y);
  const int width = std::max(1, rounded(requested_.width));
  const int height = std::max(1, rounded(requested_.height));
  GtkWindow* window = gtkWindow();
  gtk_widget_set_size_request(window_, width, height);
  // A position the user chose is one that window managers keep also when they place
  // windows by themselves, on the first map and on every one after.
  GdkGeometry unused{};
  gtk_window_set_geometry_hints(window, nullptr, &unused, GDK_HINT_USER_POS);
  gtk_window_resize(window, width, height);
  gtk_window_move(window, x, y);
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  // Answers to earlier requests that arrive from here on are stale.
  requestSerial_ = NextRequest(GDK_WINDOW_XDISPLAY(gdkWindow));
  gdk_window_move_resize(gdkWindow, x, y, width, height);
}

GdkFilterReturn GtkPetWindow::windowFilter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto& event = *static_cast<const XEvent*>(xevent);
  if (event.type == ConfigureNotify) static_cast<GtkPetWindow*>(data)->configured(event);
  return GDK_FILTER_CONTINUE;
}

// The X server's or the window manager's answer. A real event counts from the window's
// parent (a window manager's frame); the one a window manager sends itself counts from
// the root window.
void GtkPetWindow::configured(const XEvent& xevent) {
  const XConfigureEvent& event = xevent.xconfigure;
  if (static_cast<long>(event.serial - requestSerial_) < 0) return;
  int x = event.x;
  int y = event.y;
  if (!event.send_event) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    gdk_x11_display_error_trap_push(display);
    Window child = 0;
    const bool translated =
        XTranslateCoordinates(event.display, event.window, DefaultRootWindow(event.display), 0, 0, &x, &y, &child);
    if (gdk_x11_display_error_trap_pop(display) != 0 || !translated) return;
  }
  const double scale = gdk_window_get_scale_factor(gtk_widget_get_window(window_));
  const Rect before = frame();
  answered_ = Rect{x / scale, y / scale, event.width / scale, event.height / scale};
  if (frame() == before || pendingNotice_) return;
  // A burst of answers is heard once, after it.
  pendingNotice_ = SourceId(g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkPetWindow*>(data);
        self->pendingNotice_.forget();
        if (self->frameObserver_) self->frameObserver_();
        return G_SOURCE_REMOVE;
      },
      this));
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
  // Hiding made GTK forget the position; without it, the window manager places the
  // window anew.
  if (!isVisible()) requestFrame();
  gtk_widget_show_all(window_);
  gdk_window_raise(gtk_widget_get_window(window_));
}

void GtkPetWindow::orderOut() { gtk_widget_hide(window_); }

void GtkPetWindow::makeKeyAndOrderFront() {
  orderFrontRegardless();
  activate();
}

void GtkPetWindow::activate() {
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  // The request answers what the user just did (a tray item, an action in the page), so
  // it carries the server's time now: no later user action exists that it could override.
  gtk_window_present_with_time(gtkWindow(), gdk_x11_get_server_time(gdkWindow));
}

}  // namespace moku::linux_desktop

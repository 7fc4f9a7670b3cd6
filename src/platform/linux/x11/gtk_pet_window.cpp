#include "platform/linux/x11/gtk_pet_window.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace moku::linux_desktop {

namespace {

int rounded(double v) { return int(std::lround(v)); }

}  // namespace

GtkPetWindow::GtkPetWindow(const GdkScreens& screens, const Rect& frame, bool skipTaskbar, DisplayBackend backend)
    : screens_(screens), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), backend_(backend) {
  g_object_ref_sink(window_);
  GtkWindow* window = gtkWindow();
  gtk_window_set_title(window, "Moku");
  gtk_window_set_decorated(window, FALSE);
  // Its size is the work area's and nobody else's: a window the size of the work area is
  // one mutter would otherwise maximize, and a maximized window is held there.
  gtk_window_set_resizable(window, FALSE);
  gtk_widget_set_app_paintable(window_, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
    gtk_widget_set_visual(window_, rgba);
  }
  gtk_window_set_skip_taskbar_hint(window, skipTaskbar);
  gtk_window_set_skip_pager_hint(window, skipTaskbar);
  gtk_window_set_accept_focus(window, TRUE);
  // Shown without taking the keyboard from whatever the user is doing.
  gtk_window_set_focus_on_map(window, FALSE);

  clearToTransparent(window_);
  g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                     static_cast<GtkPetWindow*>(self)->drawingFrame();
                     return FALSE;
                   }),
                   this);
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
  if (backend_ == DisplayBackend::XwaylandInWayland) {
    hostProbe_ = std::make_unique<XwaylandHostProbe>([this](const XwaylandHost& host) { hostKnown(host); });
  }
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
  // GTK tells the window manager the new size only when it next lays the window out; a
  // request that arrives before that is held to the old size.
  GdkGeometry size{};
  size.min_width = size.max_width = width;
  size.min_height = size.max_height = height;
  size.win_gravity = GDK_GRAVITY_NORTH_WEST;
  gdk_window_set_geometry_hints(gdkWindow, &size,
                                GdkWindowHints(GDK_HINT_POS | GDK_HINT_USER_POS | GDK_HINT_MIN_SIZE |
                                               GDK_HINT_MAX_SIZE | GDK_HINT_WIN_GRAVITY));
  // Answers to earlier requests that arrive from here on are stale.
  requestSerial_ = NextRequest(GDK_WINDOW_XDISPLAY(gdkWindow));
  gdk_window_move_resize(gdkWindow, x, y, width, height);
}

GdkFilterReturn GtkPetWindow::windowFilter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkPetWindow*>(data);
  const auto& event = *static_cast<const XEvent*>(xevent);
  if (event.type == ConfigureNotify) self->configured(event);
  // A window manager took the window on (after it was shown, or a new window manager
  // started): it may have read an empty state, dropped by the one before or by itself
  // when the window was last hidden, so the manners are asked for again.
  if (event.type == PropertyNotify && event.xproperty.state == PropertyNewValue &&
      event.xproperty.atom == gdk_x11_get_xatom_by_name_for_display(gtk_widget_get_display(self->window_), "WM_STATE")) {
    self->askForManners();
  }
  return GDK_FILTER_CONTINUE;
}

// The X server's or the window manager's answer. A real event counts from the window's
// parent (a window manager's frame); the one a window manager sends itself counts from
// the root window. A real event that repeats the geometry the window already had tells of
// a restack, and says nothing about a request the window manager has yet to take up.
void GtkPetWindow::configured(const XEvent& xevent) {
  const XConfigureEvent& event = xevent.xconfigure;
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
  const Rect seen{x / scale, y / scale, event.width / scale, event.height / scale};
  const bool restacked = !event.send_event && seen_ == seen;
  seen_ = seen;
  if (static_cast<long>(event.serial - requestSerial_) < 0 || restacked) return;
  const Rect before = frame();
  answered_ = seen;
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

void GtkPetWindow::applyInputShape() {
  linux_desktop::applyInputShape(window_, region());
  shapeTurn_ = 0;
  if (!upkeep_.frameAfterChange || !gtk_widget_get_mapped(window_)) return;
  shapeChanged_ = true;
  gtk_widget_queue_draw_area(window_, 0, 0, 1, 1);
  followUpsDrawn_ = 0;
  scheduleFollowUpFrame();
}

void GtkPetWindow::scheduleFollowUpFrame() {
  followUp_.reset();
  const auto delay = nextFollowUpFrame(followUpsDrawn_);
  if (!delay) return;
  followUp_ = SourceId(g_timeout_add(
      guint(delay->count()),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkPetWindow*>(data);
        self->followUp_.forget();
        ++self->followUpsDrawn_;
        if (gtk_widget_get_mapped(self->window_)) gtk_widget_queue_draw_area(self->window_, 0, 0, 1, 1);
        self->scheduleFollowUpFrame();
        return G_SOURCE_REMOVE;
      },
      this));
}

void GtkPetWindow::hostKnown(const XwaylandHost& host) {
  standing_ = frontStanding(backend_, host);
  if (standing_ == FrontStanding::AsDock) {
    gtk_window_set_keep_above(gtkWindow(), FALSE);
    gtk_window_set_type_hint(gtkWindow(), GDK_WINDOW_TYPE_HINT_DOCK);
  }
  upkeep_ = inputShapeUpkeep(backend_, host);
  if (!upkeep_.frameAfterChange) return;
  g_message("Xwayland under mutter%s: the input shape is followed by a frame%s",
            host.shell ? (" (GNOME Shell " + std::to_string(host.shell->major) + ")").c_str() : "",
            upkeep_.alternateEveryFrame ? " and alternates before every frame" : "");
  applyInputShape();
}

void GtkPetWindow::drawingFrame() {
  if (upkeep_.alternateEveryFrame && region()) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    linux_desktop::applyInputShape(window_, alternateInputShape(*region(), gdk_window_get_width(gdkWindow),
                                                                gdk_window_get_height(gdkWindow), shapeTurn_++));
    shapeChanged_ = true;
  }
  // The X server has the shape before the frame's pixels, so mutter hears of it before the
  // commit that carries them.
  if (std::exchange(shapeChanged_, false)) gdk_display_sync(gtk_widget_get_display(window_));
}

// A window manager forgets a window's state when it is hidden (openbox drops "on every
// workspace"), and GTK forgets its position: both are asked for again before it shows.
void GtkPetWindow::askForManners() {
  gtk_window_set_keep_above(gtkWindow(), standing_ == FrontStanding::KeptAbove);
  gtk_window_stick(gtkWindow());
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  const bool skip = gtk_window_get_skip_taskbar_hint(gtkWindow());
  gdk_window_set_skip_taskbar_hint(gdkWindow, skip);
  gdk_window_set_skip_pager_hint(gdkWindow, skip);
}

void GtkPetWindow::orderFrontRegardless() {
  if (!isVisible()) {
    askForManners();
    requestFrame();
  }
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

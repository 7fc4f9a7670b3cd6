/*
 * Keeps a list of the desktop's monitors, with frames and work areas in the coordinates of a
 * layout built on the primary monitor. Signals from the display, its screen and its monitors, and
 * on X11 property changes of the root window, lead to scheduleChange(). That rebuilds screens_ and
 * layout_ at once and starts a timer, whose end rebuilds them again and then calls the observers.
 * The handlers carry a raw pointer to the object.
 */
#include "platform/linux/gdk_screens.h"

#include <string>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace moku::linux_desktop {

namespace {

Rect toRect(const GdkRectangle& r) { return Rect{double(r.x), double(r.y), double(r.width), double(r.height)}; }

GdkMonitor* primaryMonitor(GdkDisplay* display) {
  // GDK can have no primary monitor (Wayland has no such notion), so the first one stands in; null
  // means no monitor at all.
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

}  // namespace

GdkScreens::GdkScreens(GdkDisplay* display) : display_(display) {
  auto onChange = +[](gpointer, gpointer self) { static_cast<GdkScreens*>(self)->scheduleChange(); };
  connections_.emplace_back(display_, g_signal_connect(display_, "monitor-added",
                                                       G_CALLBACK(+[](GdkDisplay*, GdkMonitor* monitor, gpointer self) {
                                                         auto* screens = static_cast<GdkScreens*>(self);
                                                         screens->watch(monitor);
                                                         screens->scheduleChange();
                                                       }),
                                                       this));
  connections_.emplace_back(display_, g_signal_connect(display_, "monitor-removed",
                                                       G_CALLBACK(+[](GdkDisplay*, GdkMonitor*, gpointer self) {
                                                         static_cast<GdkScreens*>(self)->scheduleChange();
                                                       }),
                                                       this));
  GdkScreen* screen = gdk_display_get_default_screen(display_);
  connections_.emplace_back(screen, g_signal_connect(screen, "size-changed", G_CALLBACK(onChange), this));
  connections_.emplace_back(screen, g_signal_connect(screen, "monitors-changed", G_CALLBACK(onChange), this));
  // monitor-added tells only of later monitors; those already present are watched here.
  for (int i = 0; i < gdk_display_get_n_monitors(display_); ++i) watch(gdk_display_get_monitor(display_, i));

  // A panel that grows or shrinks changes only the root window's work-area properties.
  if (GDK_IS_X11_DISPLAY(display_)) {
    workareaAtom_ = gdk_x11_get_xatom_by_name_for_display(display_, "_NET_WORKAREA");
    gtkWorkareasAtom_ = gdk_x11_get_xatom_by_name_for_display(display_, "_GTK_WORKAREAS_D0");
    GdkWindow* root = gdk_screen_get_root_window(screen);
    // The mask is extended, not replaced, so events already selected on the root keep coming.
    gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, &GdkScreens::rootPropertyFilter, this);
  }
  rebuild();
}

GdkScreens::~GdkScreens() {
  if (GDK_IS_X11_DISPLAY(display_)) {
    gdk_window_remove_filter(gdk_screen_get_root_window(gdk_display_get_default_screen(display_)),
                             &GdkScreens::rootPropertyFilter, this);
  }
}

void GdkScreens::watch(GdkMonitor* monitor) {
  // A notify signal passes a GParamSpec before the user data, so it needs a handler of three
  // parameters, unlike the constructor's onChange.
  auto onChange = +[](GObject*, GParamSpec*, gpointer self) { static_cast<GdkScreens*>(self)->scheduleChange(); };
  connections_.emplace_back(monitor, g_signal_connect(monitor, "notify::geometry", G_CALLBACK(onChange), this));
  connections_.emplace_back(monitor, g_signal_connect(monitor, "notify::workarea", G_CALLBACK(onChange), this));
}

GdkFilterReturn GdkScreens::rootPropertyFilter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<GdkScreens*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type == PropertyNotify &&
      (event->xproperty.atom == self->workareaAtom_ || event->xproperty.atom == self->gtkWorkareasAtom_)) {
    self->scheduleChange();
  }
  // The event goes on to GDK whether it matched or not; this filter only listens.
  return GDK_FILTER_CONTINUE;
}

// One change of the desktop arrives as a burst of signals; the observers hear it once,
// after GDK has settled. The list and the layout follow every signal at once, so that
// whatever is read meanwhile (the window's frame) is read in the layout of now.
void GdkScreens::scheduleChange() {
  rebuild();
  // A running timer is not restarted: signals at 0, 20 and 45 ms rebuild three times, but the
  // observers run once, about 50 ms after the first.
  if (pendingChange_) return;
  pendingChange_ = SourceId(g_timeout_add(
      50,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GdkScreens*>(data);
        // G_SOURCE_REMOVE ends the source, so its id is given up here; doing so before the
        // observers run lets a change they cause start a new timer.
        self->pendingChange_.forget();
        self->rebuild();
        for (const auto& observer : self->observers_) observer();
        return G_SOURCE_REMOVE;
      },
      this));
}

void GdkScreens::rebuild() {
  screens_.clear();
  GdkMonitor* primary = primaryMonitor(display_);
  // Without monitors the list stays empty and layout_ keeps its previous value.
  if (!primary) return;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(primary, &geometry);
  layout_ = DesktopLayout(toRect(geometry));

  auto add = [&](GdkMonitor* monitor) {
    GdkRectangle frame, workarea;
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &workarea);
    // The id is the monitor's address, so it identifies the screen only while that GdkMonitor
    // exists.
    screens_.push_back(Screen{reinterpret_cast<ScreenId>(monitor), layout_.toGlobal(toRect(frame)),
                              layout_.toGlobal(toRect(workarea))});
  };
  // The primary goes first because mainScreen() takes the front: monitors A, B, C with B primary
  // are listed as B, A, C.
  add(primary);
  for (int i = 0; i < gdk_display_get_n_monitors(display_); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display_, i);
    if (monitor != primary) add(monitor);
  }
}

std::optional<Screen> GdkScreens::mainScreen() const {
  if (screens_.empty()) return std::nullopt;
  return screens_.front();
}

}  // namespace moku::linux_desktop

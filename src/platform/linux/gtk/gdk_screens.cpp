/*
 * Keeps a cached list of the monitors, each with its frame and work area in global coordinates,
 * and tells observers when the desktop changes. GDK signals and a filter on the X root window lead
 * to scheduleChange, which rebuilds the list at once and calls the observers from a timer. rebuild
 * finds the main monitor first, because the layout that converts the coordinates is made from its
 * geometry. On X11 the struts of the client windows also go into the work areas, unless a callback
 * supplies them.
 */
#include "platform/linux/gtk/gdk_screens.h"

#include <algorithm>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "platform/readers/main_monitor.h"

namespace moku::linux_desktop {

namespace {

Rect toRect(const GdkRectangle& r) { return Rect{double(r.x), double(r.y), double(r.width), double(r.height)}; }

// The main monitor: GDK names a primary one on X11 only.
GdkMonitor* mainGdkMonitor(GdkDisplay* display) {
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  std::vector<GdkMonitor*> monitors;
  std::vector<Rect> frames;
  std::optional<std::size_t> primaryIndex;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // The index is taken before the push, so it is the place this monitor is about to get. Both
    // vectors grow together, which lets an index into frames serve for monitors as well.
    if (monitor == primary) primaryIndex = monitors.size();
    monitors.push_back(monitor);
    frames.push_back(toRect(geometry));
  }
  const auto main = mainMonitor(frames, primaryIndex);
  return main ? monitors[*main] : nullptr;
}

// A window's CARDINAL property of `count` values or more; empty when it has none.
std::vector<long> cardinals(Display* display, Window window, Atom property, unsigned long count) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_CARDINAL, &type, &format, &items, &remaining,
                         &data) == Success &&
      data) {
    // Xlib hands format-32 items over as C longs, eight bytes each on 64-bit Linux, hence the cast
    // to long below. The values are copied because the buffer is freed here, whether or not it
    // matched.
    if (type == XA_CARDINAL && format == 32 && items >= count) {
      const auto* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + items);
    }
    XFree(data);
  }
  return values;
}

}  // namespace

// GDK gives monitors other than the primary one no work area of their own unless the
// window manager publishes one per monitor (mutter does, openbox and xfwm4 do not), so
// panels on them, or reaching into them, are read from the panels' own struts.
std::vector<Strut> GdkScreens::readStruts() const {
  std::vector<Strut> struts;
  if (!GDK_IS_X11_DISPLAY(display_)) return struts;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  const Window root = DefaultRootWindow(xdisplay);
  const Atom clientList = gdk_x11_get_xatom_by_name_for_display(display_, "_NET_CLIENT_LIST");
  const Atom partial = gdk_x11_get_xatom_by_name_for_display(display_, "_NET_WM_STRUT_PARTIAL");
  const Atom whole = gdk_x11_get_xatom_by_name_for_display(display_, "_NET_WM_STRUT");
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 4096 windows are read. Without a client list there
  // is no data and so no strut.
  if (XGetWindowProperty(xdisplay, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &remaining,
                         &data) != Success || !data) {
    return struts;
  }
  const std::vector<Window> clients(reinterpret_cast<const Window*>(data), reinterpret_cast<const Window*>(data) + count);
  XFree(data);

  // X gives struts and screen size in device pixels, GDK its geometry in scaled units: at scale 2,
  // a root 3840 pixels wide is 1920 wide to GDK. strutFromCardinals therefore gets the scale too.
  const double scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(gdk_display_get_default_screen(display_)));
  const double rootWidth = WidthOfScreen(DefaultScreenOfDisplay(xdisplay));
  const double rootHeight = HeightOfScreen(DefaultScreenOfDisplay(xdisplay));
  // Panels come and go on their own: a vanished one is no error of ours.
  gdk_x11_display_error_trap_push(display_);
  for (const Window client : clients) {
    auto v = cardinals(xdisplay, client, partial, 12);
    // cardinals returns nothing for fewer than 12 values, so this only cuts a longer property to
    // 12; an empty result stays empty and leads to the older four-value property.
    v.resize(std::min<std::size_t>(v.size(), 12));
    if (v.empty()) {
      v = cardinals(xdisplay, client, whole, 4);
      v.resize(std::min<std::size_t>(v.size(), 4));
    }
    if (auto strut = strutFromCardinals(v, rootWidth, rootHeight, scale)) struts.push_back(*strut);
  }
  // The early returns all come before the push, so push and pop stay paired.
  gdk_x11_display_error_trap_pop_ignored(display_);
  return struts;
}

GdkScreens::GdkScreens(GdkDisplay* display) : display_(display) {
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK needs for its
  // cast. Its two parameters fit signals that carry nothing but the sender.
  auto onChange = +[](gpointer, gpointer self) { static_cast<GdkScreens*>(self)->scheduleChange(); };
  connections_.emplace_back(display_, g_signal_connect(display_, "monitor-added",
                                                       G_CALLBACK(+[](GdkDisplay*, GdkMonitor* monitor, gpointer self) {
                                                         auto* screens = static_cast<GdkScreens*>(self);
                                                         // A new monitor needs its own geometry and work-area
                                                         // handlers; those present at the start get theirs in
                                                         // the loop below.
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
  for (int i = 0; i < gdk_display_get_n_monitors(display_); ++i) watch(gdk_display_get_monitor(display_, i));

  // A panel that grows or shrinks changes only the root window's work-area properties;
  // each workspace has work areas of its own.
  if (GDK_IS_X11_DISPLAY(display_)) {
    workareaAtom_ = gdk_x11_get_xatom_by_name_for_display(display_, "_NET_WORKAREA");
    currentDesktopAtom_ = gdk_x11_get_xatom_by_name_for_display(display_, "_NET_CURRENT_DESKTOP");
    // Panels come and go with the windows.
    clientListAtom_ = gdk_x11_get_xatom_by_name_for_display(display_, "_NET_CLIENT_LIST");
    GdkWindow* root = gdk_screen_get_root_window(screen);
    // Setting the events replaces the whole mask, so the bits already selected are kept by adding
    // to them.
    gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, &GdkScreens::rootPropertyFilter, this);
  }
  // Called directly, so that the list is filled when the constructor returns; there are no
  // observers to tell yet.
  rebuild();
}

GdkScreens::~GdkScreens() {
  if (GDK_IS_X11_DISPLAY(display_)) {
    // GDK finds the filter by function and data together, so both must equal what the constructor
    // passed. A filter left behind would be called with a destroyed object.
    gdk_window_remove_filter(gdk_screen_get_root_window(gdk_display_get_default_screen(display_)),
                             &GdkScreens::rootPropertyFilter, this);
  }
}

void GdkScreens::watch(GdkMonitor* monitor) {
  auto onChange = +[](GObject*, GParamSpec*, gpointer self) { static_cast<GdkScreens*>(self)->scheduleChange(); };
  connections_.emplace_back(monitor, g_signal_connect(monitor, "notify::geometry", G_CALLBACK(onChange), this));
  connections_.emplace_back(monitor, g_signal_connect(monitor, "notify::workarea", G_CALLBACK(onChange), this));
}

// Runs before GDK handles the event itself, and lets every event continue so that GDK still gets
// it.
GdkFilterReturn GdkScreens::rootPropertyFilter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<GdkScreens*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  const Atom atom = event->xproperty.atom;
  // The per-workspace properties end in a workspace number, as in _GTK_WORKAREAS_D0, so they are
  // matched by prefix. The name is looked up only when none of the three known atoms fits.
  if (atom == self->workareaAtom_ || atom == self->currentDesktopAtom_ || atom == self->clientListAtom_ ||
      g_str_has_prefix(gdk_x11_get_xatom_name_for_display(self->display_, atom), "_GTK_WORKAREAS_D")) {
    self->scheduleChange();
  }
  return GDK_FILTER_CONTINUE;
}

// One change of the desktop arrives as a burst of signals; the observers hear it once,
// after GDK has settled. The list and the layout follow every signal at once, so that
// whatever is read meanwhile (the window's frame) is read in the layout of now.
void GdkScreens::scheduleChange() {
  rebuild();
  // A running timer is not restarted. Signals at 0, 20 and 40 ms rebuild three times at once, but
  // the observers are called once, at about 50 ms; a signal at 60 ms starts a new wait.
  if (pendingChange_) return;
  pendingChange_ = SourceId(g_timeout_add(
      50,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GdkScreens*>(data);
        // The source ends by returning G_SOURCE_REMOVE, so its id is let go first; a change set
        // off by an observer can then schedule a new timer.
        self->pendingChange_.forget();
        self->rebuild();
        for (const auto& observer : self->observers_) observer();
        return G_SOURCE_REMOVE;
      },
      this));
}

void GdkScreens::rebuild() {
  // With no main monitor the list stays empty and layout_ keeps its last value.
  screens_.clear();
  GdkMonitor* primary = mainGdkMonitor(display_);
  if (!primary) return;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(primary, &geometry);
  layout_ = DesktopLayout(toRect(geometry));

  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display_));
  const Rect desktop{0, 0, double(gdk_window_get_width(root)), double(gdk_window_get_height(root))};
  const auto struts = readStruts();
  auto add = [&](GdkMonitor* monitor) {
    GdkRectangle frame, workarea;
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &workarea);
    // The callback is asked with the frame in desktop coordinates, before conversion. Its answer
    // is taken as it is, without narrowing by struts; only when it has none do GDK's work area and
    // the struts count.
    const auto known = workAreaOf_ ? workAreaOf_(toRect(frame)) : std::nullopt;
    const Rect work = known ? *known : narrowedWorkArea(toRect(frame), toRect(workarea), struts, desktop);
    // The monitor's address serves as the screen's id, so it stays the same across rebuilds for as
    // long as GDK keeps that monitor object.
    screens_.push_back(Screen{reinterpret_cast<ScreenId>(monitor), layout_.toGlobal(toRect(frame)),
                              layout_.toGlobal(work)});
  };
  // The main monitor goes in first because mainScreen returns the front of the list; the loop then
  // skips it so that it is not listed twice.
  add(primary);
  for (int i = 0; i < gdk_display_get_n_monitors(display_); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display_, i);
    if (monitor != primary) add(monitor);
  }
}

void GdkScreens::takeWorkAreasFrom(std::function<std::optional<Rect>(const Rect& monitor)> workAreaOf) {
  workAreaOf_ = std::move(workAreaOf);
  scheduleChange();
}

std::optional<Screen> GdkScreens::mainScreen() const {
  if (screens_.empty()) return std::nullopt;
  return screens_.front();
}

}  // namespace moku::linux_desktop

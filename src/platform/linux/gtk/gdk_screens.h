#pragma once

#include <functional>
#include <vector>

#include <gdk/gdk.h>

#include "platform/desktop_layout.h"
#include "platform/linux/glib_handles.h"
#include "platform/screens.h"
#include "platform/readers/struts.h"

namespace moku::linux_desktop {

// GDK monitors in global coordinates. The list is cached and rebuilt when monitors, their
// geometry or the desktop's work area change, so reading it costs no server round trip.
class GdkScreens : public Screens {
 public:
  explicit GdkScreens(GdkDisplay* display);
  ~GdkScreens() override;
  GdkScreens(const GdkScreens&) = delete;
  GdkScreens& operator=(const GdkScreens&) = delete;

  std::vector<Screen> screens() const override { return screens_; }
  std::optional<Screen> mainScreen() const override;
  void observeChanges(std::function<void()> changed) override { observers_.push_back(std::move(changed)); }

  // Converts between GDK's desktop coordinates and global ones.
  const DesktopLayout& layout() const { return layout_; }

  // Where the desktop knows the work areas better than GDK (a Wayland display tells clients
  // nothing of panels): the work area of the monitor at a desktop frame, or none for GDK's.
  void takeWorkAreasFrom(std::function<std::optional<Rect>(const Rect& monitor)> workAreaOf);
  // The desktop's work areas changed.
  void workAreasChanged() { scheduleChange(); }

 private:
  void rebuild();
  std::vector<Strut> readStruts() const;
  void watch(GdkMonitor* monitor);
  void scheduleChange();
  static GdkFilterReturn rootPropertyFilter(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  GdkDisplay* display_;
  std::vector<Screen> screens_;
  DesktopLayout layout_{Rect{}};
  std::vector<std::function<void()>> observers_;
  std::function<std::optional<Rect>(const Rect& monitor)> workAreaOf_;
  std::vector<SignalConnection> connections_;
  SourceId pendingChange_;
  unsigned long workareaAtom_ = 0;
  unsigned long currentDesktopAtom_ = 0;
  unsigned long clientListAtom_ = 0;
};

}  // namespace moku::linux_desktop

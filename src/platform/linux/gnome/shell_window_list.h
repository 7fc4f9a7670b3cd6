#pragma once

#include <functional>

#include "platform/geometry.h"
#include "platform/linux/latest_window_report.h"
#include "platform/window_list.h"

namespace moku::linux_desktop {

class GnomeShellLink;

// The windows of a GNOME Shell session, native and X11 alike, as Moku's extension reports
// them whenever they change (its own window left out), in the form of KWin's script. A walk
// reads the latest report and asks the shell nothing.
class ShellWindowList : public WindowList {
 public:
  // Takes the link's window reports, on the main thread.
  explicit ShellWindowList(GnomeShellLink& link);
  ~ShellWindowList() override;
  ShellWindowList(const ShellWindowList&) = delete;
  ShellWindowList& operator=(const ShellWindowList&) = delete;

  // Where the primary monitor's top-left corner lies in the shell's layout, in points. From any thread.
  void setPrimaryOrigin(Point origin) { reports_.setPrimaryOrigin(origin); }

  void walkFrontToBack(const std::function<bool(const WindowInfo&)>& visit) override { reports_.walk(visit); }

 private:
  GnomeShellLink& link_;
  LatestWindowReport reports_;
};

}  // namespace moku::linux_desktop

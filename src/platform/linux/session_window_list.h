#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/geometry.h"
#include "platform/window_list.h"

namespace moku::linux_desktop {

// The window list of this session and how to tell it where the primary monitor lies.
struct SessionWindowList {
  std::unique_ptr<WindowList> list;
  // The primary monitor's top-left corner in the desktop's coordinates, in points, and how
  // many device pixels make a point on the X server.
  std::function<void(Point origin, double scale)> place;
  // What the list leaves with the desktop is taken back as Moku quits; none when nothing.
  std::function<void()> close;
};

class GnomeShellLink;

// Moku's GNOME Shell extension for the Moku it started (`shellLink`, none otherwise), sway's
// IPC in a sway session, KWin's script in a KDE Plasma Wayland session, the X server
// `displayName` otherwise (under GNOME's Wayland session: the X programs' windows only).
SessionWindowList openSessionWindowList(const std::string& displayName, GnomeShellLink* shellLink);

}  // namespace moku::linux_desktop

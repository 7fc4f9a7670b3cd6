#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace moku {

// The band of the desktop a window belongs to. Ordinary application windows, dialogs
// included, are Normal; the rest belong to the desktop itself or float above the others.
enum class WindowLayer { Normal, Desktop, Dock, Floating, Menu, Tooltip, Notification, Splash, Popup };

struct WindowInfo {
  std::int64_t ownerProcess = 0;  // 0 when the window does not say
  std::string ownerName;          // the application's name; empty when the window has none
  WindowLayer layer = WindowLayer::Normal;
  // Shown now: mapped, not minimised, on the current workspace or on all of them.
  bool onScreen = false;
  // The whole window with its decorations, in points from the top-left corner of the primary
  // screen, y growing downwards. None when the window vanished before it could be measured.
  std::optional<Rect> frame;
};

// The desktop's top-level windows.
class WindowList {
 public:
  virtual ~WindowList() = default;
  // Visits the windows from the frontmost to the backmost until `visit` answers true, so a
  // walk that finds what it wants early fetches no more. On a worker thread.
  virtual void walkFrontToBack(const std::function<bool(const WindowInfo&)>& visit) = 0;
};

}  // namespace moku

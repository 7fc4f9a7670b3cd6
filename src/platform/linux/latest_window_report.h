#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/window_list.h"

namespace moku::linux_desktop {

// The latest window report a compositor channel sent (KWin's script, Moku's GNOME Shell
// extension: the same form), handed from the main loop to the walks. A walk reads it again
// only when a new one came, and gives the frames from the primary monitor's top-left corner.
class LatestWindowReport {
 public:
  // A new report (empty: none); from the main loop.
  void take(std::string_view report);
  // Where the primary monitor's top-left corner lies in the compositor's layout, in points.
  void setPrimaryOrigin(Point origin);
  // Visits the windows of the latest report, front first, until `visit` answers true.
  void walk(const std::function<bool(const WindowInfo&)>& visit);

 private:
  std::mutex stateMutex_;  // shared by the main loop and the walks
  std::string report_;
  std::uint64_t reportNumber_ = 0;
  Point origin_;

  std::mutex walkMutex_;  // the walks' own fields
  std::uint64_t readNumber_ = 0;
  std::vector<WindowInfo> windows_;
};

}  // namespace moku::linux_desktop

#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/geometry.h"
#include "platform/linux/glib_handles.h"
#include "platform/window_list.h"

namespace moku::linux_desktop {

// The windows of a sway session, native and X11 alike, from sway's IPC socket: one
// get_tree round trip per walk, over a connection kept open between walks.
class SwayWindowList : public WindowList {
 public:
  explicit SwayWindowList(std::string socketPath);

  // Where the primary monitor's top-left corner lies in sway's layout, in points. From any thread.
  void setPrimaryOrigin(Point origin);

  void walkFrontToBack(const std::function<bool(const WindowInfo&)>& visit) override;

 private:
  // The tree's JSON, or none when sway did not answer as it should.
  std::optional<std::string> fetchTree();
  bool connect();
  bool sendAll(const std::string& bytes);
  bool receiveExactly(char* into, std::size_t size, std::chrono::steady_clock::time_point deadline);

  const std::string socketPath_;
  std::mutex walkMutex_;  // one walk at a time on the socket
  GObjectPtr<GSocket> socket_;
  std::string lastTree_;
  std::vector<WindowInfo> lastWindows_;
  std::chrono::steady_clock::time_point nextAttempt_{};
  mutable std::mutex placementMutex_;
  Point origin_;
};

}  // namespace moku::linux_desktop

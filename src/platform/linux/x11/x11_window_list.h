#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/window_list.h"
#include "platform/readers/x11_window_reading.h"

struct xcb_connection_t;

namespace moku::linux_desktop {

// The desktop's windows from the window manager's stacking list (EWMH), or from the
// stacking order of the root's children when no window manager runs. Walks run on a
// worker over a connection of their own, so a scan never waits for the main thread's
// connection or holds it up; each batch of windows costs one round trip to the server.
class X11WindowList : public WindowList {
 public:
  // `displayName`: the display the program shows on. The connection opens at the first walk.
  explicit X11WindowList(std::string displayName);
  ~X11WindowList() override;
  X11WindowList(const X11WindowList&) = delete;
  X11WindowList& operator=(const X11WindowList&) = delete;

  // Where the primary monitor's top-left corner lies in the root window, in points, and how
  // many device pixels make a point. From any thread.
  void setPrimaryOrigin(Point origin, double scale);

  void walkFrontToBack(const std::function<bool(const WindowInfo&)>& visit) override;

 private:
  struct Connection;

  X11Placement placement() const;
  // The open connection, opened again after the server dropped it; null without a server.
  Connection* connection();

  const std::string displayName_;
  std::mutex walkMutex_;  // one walk at a time on the connection
  std::unique_ptr<Connection> connection_;
  std::vector<std::uint32_t> lastLooked_;  // the windows the last walk looked at, front first
  mutable std::mutex placementMutex_;
  X11Placement placement_;
};

}  // namespace moku::linux_desktop

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/main_queue.h"
#include "platform/window_list.h"

namespace moku {

class AppDelegate;

// How far the main screen's work area lies inside the screen, from its left and top edges.
struct PerchInsets {
  double left = 0;
  double top = 0;
};

// The window the pet may sit on: its application's name and its frame, from the top-left
// corner of the work area, y down.
struct PerchCandidate {
  std::string ownerName;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const PerchCandidate&, const PerchCandidate&) = default;
};

// While the page wants it, tells the page where the frontmost ordinary window of another
// application is, each time that changes. The window list is read on a worker.
class WindowPerch {
 public:
  explicit WindowPerch(AppDelegate& app) : app_(app) {}

  static constexpr std::chrono::milliseconds kInterval{50};

  void setWindowPerchEnabled(bool enabled);
  // One tick: starts a scan unless one is running.
  void pollActiveWindow();
  // A scan's result, back on the main thread.
  void reportActiveWindow(const std::optional<PerchCandidate>& candidate);

  bool perchEnabled = false;
  std::unique_ptr<Timer> perchTimer;
  std::string lastPerchKey;
  bool perchPollInFlight = false;

 private:
  AppDelegate& app_;
};

// The scan: the first window, front to back, that the pet may sit on. Reads nothing but
// its arguments, so it runs on any thread.
std::optional<PerchCandidate> findPerchCandidate(WindowList& windows, PerchInsets insets, std::int64_t ownProcess);

// A window of another application, ordinary, named, shown and large enough to sit on.
bool isPerchable(const WindowInfo& window, std::int64_t ownProcess);

// What makes two reports the same: the name and the frame in whole points.
std::string perchKey(const PerchCandidate& candidate);

}  // namespace moku

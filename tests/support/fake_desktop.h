#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "fake_main_queue.h"
#include "platform/key_activity.h"
#include "platform/window_list.h"

namespace moku::testing {

// A desktop's windows as the test lays them out, frontmost first.
class FakeWindowList : public WindowList {
 public:
  void walkFrontToBack(const std::function<bool(const WindowInfo&)>& visit) override;

  std::vector<WindowInfo> windows;
  std::size_t walks = 0;
  std::size_t visited = 0;  // windows handed out over all walks

 private:
  std::mutex mutex_;
};

// Key presses on the main queue's manual clock.
class FakeKeyActivity : public KeyActivity {
 public:
  explicit FakeKeyActivity(const FakeMainQueue& clock) : clock_(clock) {}

  // With no press yet, the session is this old when the clock starts.
  static constexpr std::chrono::milliseconds kSessionAge{3'600'000};

  double secondsSinceLastKeyDown() override;

  // A key pressed now.
  void press() { lastPress = clock_.now; }

  std::optional<std::chrono::milliseconds> lastPress;
  int queries = 0;

 private:
  const FakeMainQueue& clock_;
};

}  // namespace moku::testing

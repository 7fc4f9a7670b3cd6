#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/main_queue.h"

namespace moku::testing {

// A main queue on a manual clock: nothing happens until the test advances time or runs
// the posted tasks.
class FakeMainQueue : public MainQueue {
 public:
  // Callable from any thread, as the real one is.
  void post(std::function<void()> task) override;
  std::unique_ptr<Timer> scheduleRepeating(std::chrono::milliseconds interval, std::function<void()> tick) override;
  void holdTimers() override { ++holds; }
  void releaseTimers() override { --holds; }

  // Moves the clock forward, firing every timer that falls due (skipped while held) and
  // running the posted tasks after each step.
  void advance(std::chrono::milliseconds duration);
  // Runs posted tasks, including those they post, until none is left.
  void runPosted();
  // For work that posts from another thread (a real network thread): waits until at least
  // one task is waiting, at most `timeout`; false when none came.
  bool waitForPosted(std::chrono::milliseconds timeout);

  std::chrono::milliseconds now{0};
  int holds = 0;
  // When set, each new timer is noted there as "scheduleRepeating <interval>ms".
  std::vector<std::string>* log = nullptr;
  std::size_t liveTimers() const;

 private:
  struct Entry {
    std::chrono::milliseconds interval;
    std::chrono::milliseconds next;
    std::function<void()> tick;
    bool alive = true;
  };
  class Handle;
  std::vector<std::shared_ptr<Entry>> timers_;
  std::mutex mutex_;
  std::condition_variable postedChanged_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace moku::testing

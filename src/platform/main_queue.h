#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace moku {

// A repeating timer; it stops when this handle is destroyed.
class Timer {
 public:
  virtual ~Timer() = default;
};

// The main thread's queue and timers.
class MainQueue {
 public:
  virtual ~MainQueue() = default;

  // Runs `task` on the main thread, after what is already queued. Callable from any thread.
  virtual void post(std::function<void()> task) = 0;

  // Fires `tick` on the main thread every `interval` until the handle is destroyed.
  // While timers are held, ticks are skipped (not queued up).
  virtual std::unique_ptr<Timer> scheduleRepeating(std::chrono::milliseconds interval,
                                                   std::function<void()> tick) = 0;

  // Menus and modal dialogs run a nested loop that would otherwise fire every timer;
  // holds nest, and timers fire again once the last hold is released.
  virtual void holdTimers() = 0;
  virtual void releaseTimers() = 0;
};

// Keeps every timer quiet for the life of the scope.
class TimerHold {
 public:
  explicit TimerHold(MainQueue& queue) : queue_(queue) { queue_.holdTimers(); }
  ~TimerHold() { queue_.releaseTimers(); }
  TimerHold(const TimerHold&) = delete;
  TimerHold& operator=(const TimerHold&) = delete;

 private:
  MainQueue& queue_;
};

}  // namespace moku

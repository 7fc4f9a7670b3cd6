#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/main_queue.h"

namespace moku::linux_desktop {

// The main queue on the default GLib main context.
class GlibMainQueue : public MainQueue {
 public:
  GlibMainQueue();
  ~GlibMainQueue() override;

  void post(std::function<void()> task) override;
  std::unique_ptr<Timer> scheduleRepeating(std::chrono::milliseconds interval, std::function<void()> tick) override;
  void holdTimers() override { ++holds_; }
  void releaseTimers() override { --holds_; }

  bool timersHeld() const { return holds_ > 0; }

 private:
  static int drain(void* self);

  // One idle source drains the queue, so tasks run strictly in the order posted.
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  unsigned drainSource_ = 0;  // the pending idle source, 0 when none
  int holds_ = 0;
};

}  // namespace moku::linux_desktop

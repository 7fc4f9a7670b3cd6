/*
 * Runs repeating timers and posted tasks on a clock moved by hand. The queue and the caller's
 * handle share each timer entry; destroying the handle marks it dead, and a later advance removes
 * it. A mutex guards the posted tasks alone, so timers and clock belong to the thread driving the
 * queue.
 */
#include "fake_main_queue.h"

#include <algorithm>

namespace moku::testing {

class FakeMainQueue::Handle : public Timer {
 public:
  explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
  ~Handle() override { entry_->alive = false; }

 private:
  std::shared_ptr<Entry> entry_;
};

std::unique_ptr<Timer> FakeMainQueue::scheduleRepeating(std::chrono::milliseconds interval,
                                                        std::function<void()> tick) {
  if (log) log->push_back("scheduleRepeating " + std::to_string(interval.count()) + "ms");
  auto entry = std::make_shared<Entry>(Entry{interval, now + interval, std::move(tick)});
  timers_.push_back(entry);
  return std::make_unique<Handle>(entry);
}

void FakeMainQueue::advance(std::chrono::milliseconds duration) {
  const auto end = now + duration;
  while (true) {
    std::erase_if(timers_, [](const auto& t) { return !t->alive; });
    std::shared_ptr<Entry> due;
    for (const auto& t : timers_) {
      // The end counts as due, and on a tie the older timer goes first. Advancing 300 ms from 0
      // with intervals of 100 and 250 fires at 100, 200, 250 and 300. An interval must be above
      // zero, or the loop never ends.
      if (t->next <= end && (!due || t->next < due->next)) due = t;
    }
    if (!due) break;
    now = due->next;
    // Moved on before the tick and also while held, so skipped ticks are not made up later.
    due->next += due->interval;
    if (holds == 0) due->tick();
    runPosted();
  }
  now = end;
  runPosted();
}

void FakeMainQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  postedChanged_.notify_all();
}

void FakeMainQueue::runPosted() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    // Runs without the lock, because a task may post and so take the same mutex.
    task();
  }
}

bool FakeMainQueue::waitForPosted(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return postedChanged_.wait_for(lock, timeout, [this] { return !posted_.empty(); });
}

std::size_t FakeMainQueue::liveTimers() const {
  return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->alive; }));
}

}  // namespace moku::testing

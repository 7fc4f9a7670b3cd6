#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "platform/worker_pool.h"

namespace moku::testing {

// Jobs wait until the test runs them, on the test's thread.
class FakeWorkerPool : public WorkerPool {
 public:
  void post(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  // Runs the queued jobs, and those they queue, until none is left; answers how many ran.
  std::size_t runAll() {
    std::size_t ran = 0;
    while (runOne()) ++ran;
    return ran;
  }
  bool runOne() {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return false;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    return true;
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace moku::testing

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/worker_pool.h"

namespace moku::linux_desktop {

// Threads made on demand: a job that blocks (a calendar request waits up to 14 s) never
// delays the next one, and idle threads stay for later jobs. Threads run at a lower
// scheduling priority than the main thread.
class ThreadWorkerPool : public WorkerPool {
 public:
  explicit ThreadWorkerPool(std::size_t maxThreads = 16);
  ~ThreadWorkerPool() override;
  ThreadWorkerPool(const ThreadWorkerPool&) = delete;
  ThreadWorkerPool& operator=(const ThreadWorkerPool&) = delete;

  void post(std::function<void()> job) override;

 private:
  void work();

  const std::size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace moku::linux_desktop

#include "platform/linux/system/thread_worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

namespace moku::linux_desktop {

ThreadWorkerPool::ThreadWorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads) {}

ThreadWorkerPool::~ThreadWorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadWorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_.size() < maxThreads_) {
      threads_.emplace_back([this] { work(); });
      return;
    }
  }
  ready_.notify_one();
}

void ThreadWorkerPool::work() {
  // Utility priority: below the main thread that draws the pet. Linux applies nice values
  // per thread.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping, and nothing left to do
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace moku::linux_desktop

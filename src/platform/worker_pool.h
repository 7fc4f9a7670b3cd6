#pragma once

#include <functional>

namespace moku {

// Work off the main thread, at low priority: calendar syncs, window scans, installs. Jobs
// may block for seconds; others still start meanwhile.
class WorkerPool {
 public:
  virtual ~WorkerPool() = default;
  // Runs `job` on some worker thread, soon. Callable from any thread.
  virtual void post(std::function<void()> job) = 0;
};

}  // namespace moku

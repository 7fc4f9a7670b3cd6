/*
 * Runs posted tasks and repeating timers on the GLib main loop. post may be called from any
 * thread: it queues under the mutex and makes sure one idle source is pending, and drain then runs
 * the queued tasks on the loop's thread. Timers have their own GLib sources and ask the queue
 * whether they are held.
 */
#include "platform/linux/system/glib_main_queue.h"

#include <glib.h>

#include "platform/linux/glib_handles.h"

namespace moku::linux_desktop {

namespace {

// Keeps a reference to the queue and reads it at every tick, so the queue must outlive its timers.
class GlibTimer : public Timer {
 public:
  GlibTimer(GlibMainQueue& queue, std::chrono::milliseconds interval, std::function<void()> tick)
      : queue_(queue), tick_(std::make_shared<std::function<void()>>(std::move(tick))) {
    source_ = SourceId(g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()), &GlibTimer::fire,
                                          this, nullptr));
  }

 private:
  static gboolean fire(gpointer data) {
    auto* self = static_cast<GlibTimer*>(data);
    // A held timer skips its tick instead of piling ticks up for later.
    if (self->queue_.timersHeld()) return G_SOURCE_CONTINUE;
    // A tick may destroy its own timer (a capture that stops itself); the function lives
    // until the tick is over.
    const auto tick = self->tick_;
    (*tick)();
    // The tick may have destroyed the timer, so self is not touched after it.
    return G_SOURCE_CONTINUE;
  }

  GlibMainQueue& queue_;
  std::shared_ptr<std::function<void()>> tick_;
  SourceId source_;
};

}  // namespace

GlibMainQueue::GlibMainQueue() = default;

GlibMainQueue::~GlibMainQueue() {
  std::lock_guard lock(mutex_);
  // The pending source carries `this` and must not fire later. Tasks still queued are discarded
  // without running.
  if (drainSource_) g_source_remove(drainSource_);
}

void GlibMainQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (drainSource_) return;
  drainSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GlibMainQueue::drain, this, nullptr);
}

int GlibMainQueue::drain(void* data) {
  auto* self = static_cast<GlibMainQueue*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->tasks_);
    self->drainSource_ = 0;
  }
  // Run without the lock, so a task may post again. As drainSource_ is already 0, that post adds a
  // new source and its task runs in a later batch.
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

std::unique_ptr<Timer> GlibMainQueue::scheduleRepeating(std::chrono::milliseconds interval,
                                                        std::function<void()> tick) {
  return std::make_unique<GlibTimer>(*this, interval, std::move(tick));
}

}  // namespace moku::linux_desktop

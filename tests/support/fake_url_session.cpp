/*
 * Records requests as they start and passes each answer to the completion given with the request,
 * either at once through `responder` or later through complete(). One shared Started record ties
 * the list, the returned task and the completion together, so an index and a task handle reach the
 * same flags. The mutex guards the list, and callbacks run outside it.
 */
#include "fake_url_session.h"

#include <stdexcept>

namespace moku::testing {

class FakeUrlSession::FakeTask : public net::Task {
 public:
  explicit FakeTask(std::shared_ptr<Started> started) : started_(std::move(started)) {}
  // Only marks the record; a cancelled request can still be completed.
  void cancel() override { started_->cancelled = true; }

 private:
  std::shared_ptr<Started> started_;
};

std::shared_ptr<net::Task> FakeUrlSession::start(net::Request request,
                                                 std::function<void(net::Response)> completion) {
  auto started = std::make_shared<Started>(Started{std::move(request), std::move(completion)});
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    started_.push_back(started);
    index = started_.size() - 1;
  }
  if (responder) complete(index, responder(started->request));
  return std::make_shared<FakeTask>(started);
}

void FakeUrlSession::complete(std::size_t index, net::Response response) {
  std::shared_ptr<Started> started;
  {
    std::lock_guard lock(mutex_);
    started = started_.at(index);
    if (started->completed) throw std::logic_error("request completed twice");
    started->completed = true;
  }
  // Called after the lock is gone: a completion may start another request or ask for count(), and
  // the mutex is not recursive.
  started->completion(std::move(response));
}

std::size_t FakeUrlSession::count() const {
  std::lock_guard lock(mutex_);
  return started_.size();
}

net::Request FakeUrlSession::request(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return started_.at(index)->request;
}

bool FakeUrlSession::cancelled(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return started_.at(index)->cancelled;
}

}  // namespace moku::testing

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "net/url_session.h"

namespace moku::testing {

// An HTTP session the test answers. Requests are kept in order; the test completes them
// (on its own thread, standing in for the network thread), or lets `responder` answer each
// one as it starts.
class FakeUrlSession : public net::UrlSession {
 public:
  struct Started {
    net::Request request;
    std::function<void(net::Response)> completion;
    bool cancelled = false;
    bool completed = false;
  };

  std::shared_ptr<net::Task> start(net::Request request, std::function<void(net::Response)> completion) override;

  // Runs the completion of request `index` (in start order) once.
  void complete(std::size_t index, net::Response response);
  std::size_t count() const;
  net::Request request(std::size_t index) const;
  bool cancelled(std::size_t index) const;

  // When set, answers every request as it starts. Unlike a real session this runs the
  // completion inside start(), on the caller's thread: enough for code that waits for it.
  std::function<net::Response(const net::Request&)> responder;

 private:
  class FakeTask;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Started>> started_;
};

}  // namespace moku::testing

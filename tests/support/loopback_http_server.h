#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace moku::testing {

// One HTTP request as it arrived.
struct ReceivedRequest {
  std::string method;
  std::string target;  // as on the request line: path and query
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;
  std::optional<std::string> header(std::string_view name) const;  // the first, ignoring case
};

// What the handler answers. `raw`, when set, is written as it is instead (a broken or
// partial answer); `delay` waits before answering; `hang` never answers; `close` drops the
// connection without a word; `endless` sends the head and then a body without end, as
// long as the client reads; `stall` keeps the connection open after the answer, saying
// nothing more.
struct CannedResponse {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  static CannedResponse status(int code, std::string body = "", Headers headers = {}) {
    CannedResponse r;
    r.code = code;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
  }
  static CannedResponse rawBytes(std::string bytes) {
    CannedResponse r;
    r.raw = std::move(bytes);
    return r;
  }
  static CannedResponse hangForever() {
    CannedResponse r;
    r.hang = true;
    return r;
  }
  static CannedResponse closeConnection() {
    CannedResponse r;
    r.close = true;
    return r;
  }
  static CannedResponse endlessBody(int code = 200, Headers headers = {}) {
    CannedResponse r;
    r.code = code;
    r.headers = std::move(headers);
    r.endless = true;
    return r;
  }
  CannedResponse thenStall() && {
    stall = true;
    return std::move(*this);
  }
  CannedResponse after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
  }

  int code = 200;
  Headers headers;
  std::string body;
  std::optional<std::string> raw;
  std::chrono::milliseconds delay{0};
  bool hang = false;
  bool close = false;
  bool endless = false;
  bool stall = false;
};

// An HTTP/1.1 server on 127.0.0.1 with a port of its own, one thread per connection, one
// request per connection. Keeps every request it saw.
class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const ReceivedRequest&)>;
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string origin() const;  // "http://127.0.0.1:<port>"
  std::vector<ReceivedRequest> requests() const;
  // Waits until `count` requests have arrived, at most `timeout`.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void acceptLoop();
  void serve(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> openFds_;
};

}  // namespace moku::testing

/*
 * Answers HTTP requests over real loopback sockets with whatever a handler decides. The accept
 * thread starts a thread for each connection, which reads one request, asks the handler, records
 * the request, wakes the waiters and then writes or withholds the answer. The mutex guards the
 * lists of requests, threads and open sockets. The handler runs without it, so with several
 * connections it can be called on several threads at once. Destruction ends the accept thread
 * first and the connections after it.
 */
#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace moku::testing {
namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has. The casts are needed since tolower is undefined for a negative char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns writing to a
    // departed client into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 207: return "Multi-Status";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (sameIgnoringCase(n, name)) return v;
  }
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 128) != 0) {
    throw std::runtime_error("loopback server: cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket listens and the members declared after acceptThread_, such as
  // the mutex and the lists, already exist.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Set before the shutdown, so that when accept fails because of it the loop sees the flag and
  // returns.
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  // Once this thread has ended nothing adds to connections_ any more, so the list can be walked
  // below without the lock.
  acceptThread_.join();
  ::close(listenFd_);
  {
    // Shut down but not closed: blocked reads and writes return, and each connection's thread
    // closes its own descriptor. The lock must be released before the joins, because Closer takes
    // it too.
    std::lock_guard lock(mutex_);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : connections_) t.join();
}

std::string LoopbackHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before waiting, so requests that came earlier count; false means the
  // time ran out.
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LoopbackHttpServer::acceptLoop() {
  while (!stopping_) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::serve(int fd) {
  // Runs on every way out of serve(). Removing and closing under one lock keeps the destructor
  // from shutting down a descriptor number that has already been given to something else.
  struct Closer {
    LoopbackHttpServer& server;
    int fd;
    ~Closer() {
      std::lock_guard lock(server.mutex_);
      std::erase(server.openFds_, fd);
      ::close(fd);
    }
  } closer{*this, fd};
  std::string data;
  char buffer[65536];
  size_t headerEnd = std::string::npos;
  size_t contentLength = 0;
  ReceivedRequest request;
  // Read the head, then the body by Content-Length.
  while (true) {
    if (headerEnd == std::string::npos) {
      // Searched from the start after each read, as the blank line may be split between two reads.
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        const std::string head = data.substr(0, headerEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // For "GET /a?b=1 HTTP/1.1" s1 is 3 and s2 is 10, so the target is the 6 characters from
        // index 4: "/a?b=1".
        const size_t s1 = first.find(' ');
        const size_t s2 = first.find(' ', s1 + 1);
        request.method = first.substr(0, s1);
        request.target = first.substr(s1 + 1, s2 - s1 - 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
          size_t end = head.find("\r\n", pos);
          if (end == std::string::npos) end = head.size();
          const std::string line = head.substr(pos, end - pos);
          const size_t colon = line.find(':');
          if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(line.substr(0, colon), value);
          }
          pos = end + 2;
        }
        if (auto length = request.header("Content-Length")) contentLength = std::stoul(*length);
      }
    }
    // The 4 is the blank line itself: with the head ending at 50 and a length of 10, reading goes
    // on until 64 bytes are there. Without Content-Length the body counts as empty.
    if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // A request cut off before its end is neither handled nor recorded.
    if (n <= 0) return;
    data.append(buffer, static_cast<size_t>(n));
  }
  request.body = data.substr(headerEnd + 4, contentLength);

  // The handler returns before the request is recorded, so a test woken by waitForRequests() knows
  // the handler is done with it, though the answer may still be unsent.
  const CannedResponse response = handler_(request);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  arrived_.notify_all();

  // Until the client goes or the server stops.
  const auto waitForTheClient = [&] {
    pollfd p{fd, POLLIN, 0};
    // The poll ends every 100 ms so that stopping_ is noticed; bytes that arrive meanwhile are
    // thrown away.
    while (!stopping_) {
      if (::poll(&p, 1, 100) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
  };
  // The order decides when several fields are set: hang wins over all, the delay also comes before
  // a close, and raw wins over endless. stall matters only after a raw or an ordinary answer.
  if (response.hang) return waitForTheClient();
  if (response.delay.count() > 0) {
    // Polling instead of sleeping lets a client that hangs up, or the destructor's shutdown, cut
    // the delay short.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(response.delay.count()));
  }
  if (response.close) {
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  if (response.raw) {
    writeAll(fd, *response.raw);
  } else if (response.endless) {
    std::string head = "HTTP/1.1 " + std::to_string(response.code) + " " + reason(response.code) + "\r\n";
    for (const auto& [n, v] : response.headers) head += n + ": " + v + "\r\n";
    head += "Connection: close\r\n\r\n";
    const std::string block(65536, '\0');
    for (bool open = writeAll(fd, head); open && !stopping_;) open = writeAll(fd, block);
    return;
  } else {
    std::string out = "HTTP/1.1 " + std::to_string(response.code) + " " + reason(response.code) + "\r\n";
    for (const auto& [n, v] : response.headers) out += n + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += response.body;
    writeAll(fd, out);
  }
  if (response.stall) return waitForTheClient();
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes.
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

}  // namespace moku::testing

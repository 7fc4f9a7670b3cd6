#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ascii_text.h"

// The program's HTTP client: the same code on every desktop (libcurl), so it is shared
// rather than a port. Sessions speak http and https only.
namespace moku::net {

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};

// Header names are compared ignoring case.
inline bool hasName(const Header& header, std::string_view name) { return text::equalsIgnoringCase(header.name, name); }

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;      // sent in this order; the session adds none of its own
  std::optional<std::string> body;  // none: no body at all
  // The exchange fails when nothing arrives for this long.
  std::chrono::milliseconds timeout{60'000};
  // The most body bytes taken from the answer, in memory or in the file; the transfer ends
  // with Failure::TooLarge as soon as more arrive. None: no limit (only for callers that
  // read a trusted peer).
  std::optional<std::size_t> bodyLimit;
  // false: a redirect answer is delivered as it is.
  bool followRedirects = true;
  // When set, decides every hop of a redirect chain instead of the default rule: given the
  // first request as sent, the target URL and the redirect status, the request to send
  // next, or none to deliver the redirect answer. Runs on the network thread.
  //
  // The default rule builds each hop from the hop before it, as browsers do: 303 turns
  // anything but HEAD into a GET without body, 301 and 302 turn a POST into one, 307 and 308
  // keep the method and body; "Authorization" and "Cookie" stay behind when the target is
  // on another origin than the hop before.
  std::function<std::optional<Request>(const Request& first, const std::string& target, long status)> onRedirect;
  // When set, the body is written to this file instead of being kept in memory.
  std::optional<std::filesystem::path> saveTo;
};

enum class Failure {
  None,
  Timeout,        // nothing arrived within the request's timeout
  Cancelled,      // the task was cancelled
  Transport,      // no connection, name or TLS failure, connection closed early
  SaveFailed,     // the body could not be written to the request's file
  TooLarge,       // the answer passed the request's body limit, or its head ours
  SchemeRefused,  // the URL, or a redirect target, is not http or https
  InvalidUrl,     // the URL text does not parse
};

struct Response {
  Failure failure = Failure::None;
  long status = 0;              // the HTTP status when an HTTP answer arrived (also with a failure), otherwise 0
  std::vector<Header> headers;  // of the last answer
  std::string body;             // the bytes that arrived, also with a failure (up to the limit)
  std::string url;              // the URL that answered last
};

class Task {
 public:
  virtual ~Task() = default;
  // The completion then runs with Failure::Cancelled, unless it already ran.
  virtual void cancel() = 0;
};

class UrlSession {
 public:
  virtual ~UrlSession() = default;
  // Starts at once and returns without waiting. `completion` runs exactly once, on the
  // session's network thread, never inside this call.
  virtual std::shared_ptr<Task> start(Request request, std::function<void(Response)> completion) = 0;
};

struct SessionOptions {
  // Cookies the servers set are kept, in memory only, for the life of the session.
  bool keepCookies = true;
};

}  // namespace moku::net

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/url_session.h"

namespace moku {

// How a CalDAV request's redirects are followed: every hop is the first request again, on
// the target, whatever the redirect status; the credentials stay behind when the target is
// not on the CalDAV origin.
struct MokuCaldavSessionDelegate {
  std::string origin;
  net::Request willPerformHttpRedirection(const net::Request& first, const std::string& target) const;
};

// Blocking WebDAV exchanges with the CalDAV server, for background workers. One session
// for the whole process, made on the first request: whatever the server sets lives in
// memory only, for the life of the process.
class CaldavLayer {
 public:
  using SessionFactory = std::function<std::unique_ptr<net::UrlSession>()>;

  static constexpr std::chrono::milliseconds kRequestTimeout{12'000};
  // Longer than the request timeout, so a stalled connection normally ends as a failure of
  // its own before the caller stops waiting.
  static constexpr std::chrono::milliseconds kWaitLimit{14'000};
  static constexpr std::string_view kUserAgent = "MokuPet/1.2 CalDAV";
  // The largest answer taken: a whole calendar's events fit many times over. A larger (or
  // endless) answer ends as soon as it passes this and counts as no answer; its status is
  // still written.
  static constexpr std::size_t kAnswerLimit = 8 * 1024 * 1024;
  static constexpr std::string_view kContentType = "application/xml; charset=utf-8";

  // `origin`: the only origin that receives the authorization value.
  CaldavLayer(std::string origin, SessionFactory makeSession);

  // Sends one request and waits for it, at most kWaitLimit. Returns the body when it is
  // UTF-8 text no longer than kAnswerLimit (an empty body is an empty text), none
  // otherwise; `statusOut` gets the HTTP status that arrived, also when the transfer then
  // failed, 0 without an answer. Not on the main thread.
  std::optional<std::string> caldavRequest(std::string_view url, const std::string& method,
                                           const std::optional<std::string>& depth,
                                           const std::optional<std::string>& auth,
                                           const std::optional<std::string>& body, std::int64_t* statusOut = nullptr);

  const std::string& origin() const { return origin_; }

  // Shorter limits for tests only.
  std::chrono::milliseconds requestTimeout = kRequestTimeout;
  std::chrono::milliseconds waitLimit = kWaitLimit;

 private:
  net::UrlSession& session();

  const std::string origin_;
  SessionFactory makeSession_;
  std::once_flag sessionOnce_;
  std::unique_ptr<net::UrlSession> caldavSession;
  const MokuCaldavSessionDelegate caldavDel;
};

}  // namespace moku

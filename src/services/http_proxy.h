#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/url_session.h"

namespace moku {

class AppDelegate;

// What a page's "httpRequest" message asks for.
struct ProxyRequest {
  enum class Verdict {
    Send,        // `request` goes out
    InvalidUrl,  // the URL does not parse, or is not http(s): the fixed invalid-URL answer
    Refused,     // the method is no HTTP method: a failure answer, nothing is sent
  };
  std::string reqId;
  Verdict verdict = Verdict::Send;
  net::Request request;
};

inline constexpr std::chrono::seconds kHttpProxyTimeout{15};
// The largest answer body handed to the page. The page receives it as Base64 inside a
// script, so it is held several times over on its way; a larger answer (or an endless
// one) ends as soon as it passes this and is answered "http_err".
inline constexpr std::size_t kHttpProxyBodyLimit = 16 * 1024 * 1024;

// "Moku/" and the version: sent unless the page names a User-Agent of its own, since some
// services refuse requests without one.
std::string httpProxyUserAgent();

// Whether the page may set header `name`. The headers that frame a request or name its
// connection are libcurl's alone: a page-set Content-Length or Transfer-Encoding that
// disagrees with the body libcurl sends would leave the rest of the body to be read as a
// second request on a connection that voice and update reuse.
bool isPageSettableHeader(std::string_view name);

// None: the message carries no string "reqId" or "url" and gets no answer at all.
std::optional<ProxyRequest> readHttpRequest(const nlohmann::json& message);

// The page call that answers request `reqId` with what the exchange gave.
std::string httpAnswer(const std::string& reqId, const net::Response& response);

// HTTP requests made for the page outside the web view, on the process-wide session.
// Every request that carries a string id and URL gets exactly one answer, in the order the
// exchanges finish.
class HttpProxy {
 public:
  explicit HttpProxy(AppDelegate& app) : app_(app) {}

  void performHttpRequest(const nlohmann::json& message);

 private:
  AppDelegate& app_;
};

}  // namespace moku

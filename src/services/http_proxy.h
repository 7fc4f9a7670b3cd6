#pragma once

#include <chrono>
#include <optional>
#include <string>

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

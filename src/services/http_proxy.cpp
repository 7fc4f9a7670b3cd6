#include "services/http_proxy.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "app/app_delegate.h"
#include "bridge/page_calls.h"
#include "build_settings.h"
#include "net/url.h"
#include "util/ascii_text.h"

namespace moku {
namespace {

const nlohmann::json* member(const nlohmann::json& message, const char* name) {
  if (!message.is_object()) return nullptr;
  const auto it = message.find(name);
  return it == message.end() ? nullptr : &*it;
}

// An HTTP token (a method or a header name): libcurl writes both onto the wire as they
// are, so a line break or a space in them would forge the rest of the request.
bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool isHeaderValue(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// A header set again under the same name (ignoring case) replaces the earlier value.
void setHeader(std::vector<net::Header>& headers, const std::string& name, const std::string& value) {
  const auto same = std::find_if(headers.begin(), headers.end(), [&](const net::Header& h) { return net::hasName(h, name); });
  if (same != headers.end()) {
    same->value = value;
  } else {
    headers.push_back({name, value});
  }
}

}  // namespace

std::string httpProxyUserAgent() { return std::string("Moku/") + build_settings::kVersion; }

bool isPageSettableHeader(std::string_view name) {
  static constexpr std::string_view kFraming[] = {"Content-Length", "Transfer-Encoding", "Connection", "Host",
                                                  "Expect",         "Upgrade",           "TE",         "Trailer",
                                                  "Keep-Alive"};
  for (auto framing : kFraming) {
    if (text::equalsIgnoringCase(name, framing)) return false;
  }
  return !text::startsWithIgnoringCase(name, "Proxy-");
}

std::optional<ProxyRequest> readHttpRequest(const nlohmann::json& message) {
  const auto* reqId = member(message, "reqId");
  const auto* url = member(message, "url");
  if (!reqId || !reqId->is_string() || !url || !url->is_string()) return std::nullopt;

  ProxyRequest out;
  out.reqId = reqId->get<std::string>();
  out.request.url = url->get<std::string>();
  const auto parsed = net::parseUrl(out.request.url);
  if (!parsed || !net::isHttpScheme(*parsed)) {
    out.verdict = ProxyRequest::Verdict::InvalidUrl;
    return out;
  }

  const auto* method = member(message, "method");
  if (method) {
    if (!method->is_string() || !isToken(method->get_ref<const std::string&>())) {
      out.verdict = ProxyRequest::Verdict::Refused;
      return out;
    }
    out.request.method = method->get<std::string>();
  } else {
    out.request.method = "GET";
  }
  out.request.timeout = kHttpProxyTimeout;

  if (const auto* headers = member(message, "headers"); headers && headers->is_object()) {
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string() || !isToken(name) || !isPageSettableHeader(name) ||
          !isHeaderValue(value.get_ref<const std::string&>())) {
        continue;
      }
      setHeader(out.request.headers, name, value.get<std::string>());
    }
  }
  const bool pageNamesItsAgent = std::any_of(out.request.headers.begin(), out.request.headers.end(),
                                             [](const net::Header& h) { return net::hasName(h, "User-Agent"); });
  if (!pageNamesItsAgent) out.request.headers.push_back({"User-Agent", httpProxyUserAgent()});
  out.request.bodyLimit = kHttpProxyBodyLimit;

  if (const auto* body = member(message, "body"); body && body->is_string()) {
    const auto& text = body->get_ref<const std::string&>();
    if (!text.empty() && out.request.method != "GET") out.request.body = text;
  }
  return out;
}

std::string httpAnswer(const std::string& reqId, const net::Response& response) {
  // A redirect to a URL that is not http(s), or does not parse, is the page's URL problem.
  if (response.failure == net::Failure::SchemeRefused || response.failure == net::Failure::InvalidUrl) {
    return page_call::httpResponseInvalidUrl(reqId);
  }
  // An answer over the limit is not handed on in part: the page could take a cut body for
  // the whole.
  if (response.failure == net::Failure::TooLarge) return page_call::httpResponse(reqId, false, response.status, "", "http_err");
  const bool ok = response.failure == net::Failure::None && response.status >= 200 && response.status <= 299;
  return page_call::httpResponse(reqId, ok, response.status, response.body, ok ? "" : "http_err");
}

void HttpProxy::performHttpRequest(const nlohmann::json& message) {
  auto read = readHttpRequest(message);
  if (!read) return;
  switch (read->verdict) {
    case ProxyRequest::Verdict::InvalidUrl:
      app_.pageCall(page_call::httpResponseInvalidUrl(read->reqId));
      return;
    case ProxyRequest::Verdict::Refused:
      app_.pageCall(page_call::httpResponse(read->reqId, false, 0, "", "http_err"));
      return;
    case ProxyRequest::Verdict::Send:
      break;
  }

  app_.urlSession().start(std::move(read->request),
                          [reqId = std::move(read->reqId), &queue = app_.platform.mainQueue(),
                           weak = app_.weak_from_this()](net::Response response) {
                            // The Base64 text is made here, off the main thread; only the call
                            // itself hops over.
                            queue.post([weak, script = httpAnswer(reqId, response)] {
                              if (auto self = weak.lock()) self->pageCall(script);
                            });
                          });
}

}  // namespace moku

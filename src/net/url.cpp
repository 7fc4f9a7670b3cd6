/*
 * Reads absolute URLs through libcurl's own URL parser, so that checks on scheme and origin see
 * the same host the transfer will use. parseUrl does the work; sameOrigin parses both sides with
 * it and compares the results.
 */
#include "net/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "util/ascii_text.h"

namespace moku::net {
namespace {

bool mustBeEscaped(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return true;
  return std::string_view("<>\"\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

struct UrlHandleDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Copies the part out and frees libcurl's string; none when the URL lacks that part.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(u, which, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
  CurlString owned(raw);
  return std::string(owned.get());
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
  if (text.empty() || std::any_of(text.begin(), text.end(), [](char c) { return mustBeEscaped(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  std::unique_ptr<CURLU, UrlHandleDeleter> u(curl_url());
  if (!u) return std::nullopt;
  const std::string owned(text);
  // The flag lets schemes libcurl cannot speak parse as well, so a caller can tell a refused
  // scheme from a broken URL.
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  // curl reads numeric hosts ("0x7f.1") before it decodes escapes, so "%30x7f.1" keeps a
  // host that the resolver still takes for 127.0.0.1. The origin is read from curl's own
  // written form, the URL as it goes out, where that host has become the address.
  const auto written = part(u.get(), CURLUPART_URL, CURLU_URLENCODE);
  if (!written || curl_url_set(u.get(), CURLUPART_URL, written->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }

  Url url;
  url.text = owned;
  url.scheme = part(u.get(), CURLUPART_SCHEME).value_or("");
  url.scheme = text::asciiLower(url.scheme);
  url.host = part(u.get(), CURLUPART_HOST).value_or("");
  if (const auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    std::from_chars(port->data(), port->data() + port->size(), url.port);
  }
  if (isHttpScheme(url) && url.host.empty()) return std::nullopt;
  return url;
}

bool sameOrigin(std::string_view a, std::string_view b) {
  const auto x = parseUrl(a);
  const auto y = parseUrl(b);
  // Two texts that do not parse are not the same origin, even when they are identical.
  if (!x || !y) return false;
  return x->scheme == y->scheme && text::equalsIgnoringCase(x->host, y->host) && x->port == y->port;
}

bool isHttpScheme(const Url& url) { return url.scheme == "http" || url.scheme == "https"; }

}  // namespace moku::net

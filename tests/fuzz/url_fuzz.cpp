// URLs from the page and from servers: what parses reads the same again in curl's own
// written form, the origin comparison is symmetric, and only http(s) gets past the checks
// that guard the network and the bridge.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "bridge/navigation_policy.h"
#include "fuzz_check.h"
#include "net/url.h"

namespace {

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The URL as curl writes it back out, the text it would send.
std::string curlsOwnForm(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, CURLU_URLENCODE) != CURLUE_OK || !out) return {};
  std::string written(out);
  curl_free(out);
  return written;
}

const std::optional<std::filesystem::path>& folder() {
  static const std::optional<std::filesystem::path> kFolder = std::filesystem::path("/opt/Moku.app/Resources/web");
  return kFolder;
}

// The path of the rest of a file: URI after "file://", decoded the plain way: none for an
// escape that is not two hex digits.
std::optional<std::string> decodedPath(std::string rest) {
  if (lower(rest.substr(0, 10)) == "localhost/") rest.erase(0, 9);
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      out += rest[i];
      continue;
    }
    if (i + 2 >= rest.size() || !std::isxdigit(static_cast<unsigned char>(rest[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      return std::nullopt;
    }
    out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

void checkOne(const std::string& text) {
  using namespace moku::net;
  const auto url = parseUrl(text);
  FUZZ_CHECK(sameOrigin(text, text) == url.has_value(), "a URL is not its own origin");
  if (!url) return;
  const auto scheme = lower(text.substr(0, text.find(':')));
  FUZZ_CHECK(url->scheme == scheme, "the scheme read is not the one written");
  FUZZ_CHECK(!isHttpScheme(*url) || !url->host.empty(), "an http(s) URL without a host");
  FUZZ_CHECK(url->port >= 0 && url->port <= 65535, "a port out of range");

  // What goes out on the network is http(s); curl's own form of other schemes (file:,
  // made-up ones) is not always one it reads back.
  if (!isHttpScheme(*url)) return;
  const auto written = curlsOwnForm(text);
  const auto again = parseUrl(written);
  FUZZ_CHECK(again.has_value(), "curl's own form of a URL does not parse");
  FUZZ_CHECK(again->scheme == url->scheme && lower(again->host) == lower(url->host) && again->port == url->port,
             "curl's own form names another origin");
  FUZZ_CHECK(sameOrigin(text, written), "a URL and curl's own form of it are different origins");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace moku;
  moku::fuzz::Input input(data, size);
  const std::string a(input.upTo('\n'));
  const std::string b(input.rest());
  checkOne(a);
  checkOne(b);
  FUZZ_CHECK(net::sameOrigin(a, b) == net::sameOrigin(b, a), "the origin comparison is not symmetric");

  // The web view sends the user out of the pet only to http(s) addresses, in the browser.
  const NavigationAction click{a, NavigationType::LinkClicked, /*userGesture=*/true, /*newWindow=*/false};
  if (navigationPolicy(click, folder()) == NavigationPolicy::OpenInBrowser) {
    const auto scheme = lower(a.substr(0, a.find(':')));
    FUZZ_CHECK(scheme == "http" || scheme == "https", "a click opens another scheme than http(s) in the browser");
  }
  // The top frame shows only documents inside the page folder, and the bridge hears only those.
  if (navigationPolicy(NavigationResponse{a, /*forMainFrame=*/true}, folder()) == NavigationPolicy::Allow) {
    FUZZ_CHECK(lower(a.substr(0, 7)) == "file://", "the top frame shows a document of another scheme");
    const auto path = decodedPath(a.substr(7));
    FUZZ_CHECK(path.has_value(), "the top frame shows a document whose path does not decode");
    const auto normal = std::filesystem::path(*path).lexically_normal().string();
    FUZZ_CHECK(normal.starts_with(folder()->string() + "/") && normal.size() > folder()->string().size() + 1,
               "the top frame shows a document outside the page folder");
  }
  return 0;
}

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moku::net {

// An absolute URL as the HTTP client reads it.
struct Url {
  std::string scheme;  // lower case
  std::string host;    // as written (compare ignoring case)
  int port = 0;        // the explicit port, or the scheme's default (0 when it has none)
  std::string text;    // the URL as given
};

// Parses an absolute URL with a scheme. Strict, as a URL loader is: a text with spaces,
// control characters, non-ASCII bytes or characters that must be escaped ("<", ">", '"',
// "\", "^", "`", "{", "|", "}") does not parse; neither does a URL with an empty host where
// its scheme needs one.
std::optional<Url> parseUrl(std::string_view text);

// Same scheme, host equal ignoring case, same port (an absent port counts as the scheme's
// default). false when either does not parse.
bool sameOrigin(std::string_view a, std::string_view b);

bool isHttpScheme(const Url& url);

}  // namespace moku::net

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moku::net {

// `text` with every %XX escape decoded. None for a broken escape, or for one that decodes
// to a NUL or to one of the bytes in `refused` (a "/" hidden inside one path segment, say).
inline std::optional<std::string> percentDecoded(std::string_view text, std::string_view refused = {}) {
  const auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\0' || refused.find(c) != std::string_view::npos) return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

}  // namespace moku::net

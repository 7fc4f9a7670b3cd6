/*
 * Converts between raw bytes and percent escapes. Both directions walk the text once, byte by
 * byte, without regard to character boundaries: "é" in UTF-8 becomes "%C3%A9", and decoding joins
 * the two bytes again without checking that they form valid UTF-8.
 */
#include "util/percent_encoding.h"

namespace moku::text {
namespace {

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // NUL and "%" are tested before `keep`, so listing them there has no effect.
    const bool kept = isAsciiAlnum(c) || (c != '\0' && c != '%' && keep.find(c) != std::string_view::npos);
    if (kept) {
      out += c;
    } else {
      // Where char is signed, bytes from 0x80 up are negative; the cast keeps both table indexes
      // within 0 to 15.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::optional<std::string> percentDecoded(std::string_view text, std::string_view refused) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two digits must follow: "%4" stops here, while "%41" passes and gives "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    // Only decoded bytes are held against `refused`; the same byte written plainly was copied
    // above.
    if (c == '\0' || refused.find(c) != std::string_view::npos) return std::nullopt;
    out += c;
    // Skips the two digits; the loop's own step skips the percent sign.
    i += 2;
  }
  return out;
}

}  // namespace moku::text

/*
 * Turns C++ values into text that can stand in a script: numbers as plain decimals, free text
 * escaped for single quotes, bytes as Base64.
 */
#include "bridge/script_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <sodium.h>

namespace moku::script_text {

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;  // a script needs a number literal
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A value such as 1e100 needs more digits than the buffer holds; to_chars then reports an error
  // and the result is "0".
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      // Without this, a backslash at the end of the text would escape the closing quote.
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        // U+2028 and U+2029 end a line inside a script string: E2 80 A8 / E2 80 A9.
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string base64(std::string_view text) {
  if (text.empty()) return {};
  // The length counts a terminating zero: three bytes give four characters and a size of 5.
  const auto size = sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating zero
  return out;
}

}  // namespace moku::script_text

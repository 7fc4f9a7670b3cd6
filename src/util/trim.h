#pragma once

#include <string_view>

namespace moku::text {

// The ASCII white space of C's isspace.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// `text` without the bytes of `set` at either end.
std::string_view trimAscii(std::string_view text, std::string_view set = kAsciiSpace);

// `text` (UTF-8) without white space and line breaks at either end, Unicode's as well as
// ASCII's: U+0009 to U+000D, U+0085 and the space separators (U+0020, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). A byte that is no well-formed
// sequence is no space.
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace moku::text

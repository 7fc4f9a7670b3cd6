#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moku::text {

// Length of the well-formed UTF-8 sequence at the start of `bytes` (no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when there is none.
std::size_t utf8SequenceLength(std::string_view bytes);

bool isUtf8(std::string_view bytes);

// `bytes` as valid UTF-8, each byte that is not part of a well-formed sequence replaced by
// U+FFFD.
std::string validUtf8(std::string_view bytes);

}  // namespace moku::text

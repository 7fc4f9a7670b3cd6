#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moku::text {

// RFC 3986's unreserved marks; letters and digits are always kept.
inline constexpr std::string_view kUnreservedMarks = "-._~";

// `text` with every byte outside ASCII letters, digits and `keep` written as a percent
// escape of upper-case hex. A NUL and a "%" are always escaped.
std::string percentEncode(std::string_view text, std::string_view keep);

// `text` with every %XX escape decoded. None for a broken escape, or for one that decodes
// to a NUL or to one of the bytes in `refused` (a "/" hidden inside one path segment, say).
std::optional<std::string> percentDecoded(std::string_view text, std::string_view refused = {});

}  // namespace moku::text

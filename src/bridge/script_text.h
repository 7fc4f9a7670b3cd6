#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Pieces of the script texts the shell evaluates in the page.
namespace moku::script_text {

// A number with exactly `decimals` digits after a "." whatever the user's locale, a minus
// sign when negative and no grouping: what printf's %.1f and %.2f give in the C locale.
std::string fixed(double value, int decimals);

// Free text made safe to sit between single quotes in a script.
std::string escaped(std::string_view text);

// Standard Base64 (RFC 4648, with padding, no line breaks) of the bytes of `text`.
std::string base64(std::string_view text);

inline std::string_view boolean(bool value) { return value ? "true" : "false"; }

}  // namespace moku::script_text

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/geometry.h"
#include "platform/window_list.h"

// Fields of the window descriptions compositors hand over as JSON (sway's tree, the report
// of Moku's KWin script). Each reader answers a safe default for a field that is missing,
// of another kind or out of range, so a crafted description yields no window to sit on.
namespace moku::window_fields {

// Application names longer than this are no names.
constexpr std::size_t kMaxNameBytes = 512;
// Coordinates and sizes beyond this many points are not of a real desktop.
constexpr double kMaxCoordinate = 1'000'000;

// The string `key` of `object`, or empty.
std::string text(const nlohmann::json& object, const char* key);
// The same, empty when longer than kMaxNameBytes.
std::string name(const nlohmann::json& object, const char* key);
// The integer `key`, or none.
std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key);
// A process identifier: a positive integer, else 0 (unknown).
std::int64_t processId(const nlohmann::json& object, const char* key);
// True only for the JSON value true.
bool flag(const nlohmann::json& object, const char* key);
// The object `key` with numbers x, y, width and height, all finite, within kMaxCoordinate,
// the sizes not negative; none otherwise.
std::optional<Rect> rect(const nlohmann::json& object, const char* key);
// The layer of a window type named as EWMH names it, in lower case without the prefix
// ("normal", "dialog", "utility", "dropdown_menu", ...). An empty word is an ordinary
// window; a word not known is taken for one that floats above the others.
WindowLayer layerOfTypeWord(std::string_view word);

}  // namespace moku::window_fields

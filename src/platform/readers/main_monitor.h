#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace moku {

// Which of the desktop's monitors is the main one: global coordinates start from its
// bottom-left corner, and the pet starts on it. `frames`: the monitors in the desktop's
// coordinates (origin top-left, y down), in the order the platform lists them; `primary`:
// the one the desktop names primary, if any. Wayland compositors name none and list their
// outputs in the order they announced them, which is no order a user chose (sway 1.10
// announces its second output first): there the main monitor is the one at the desktop's
// origin, where arrangements start, or else the one whose top-left corner lies nearest to
// it, the first listed of equals. None without monitors.
std::optional<std::size_t> mainMonitor(const std::vector<Rect>& frames, std::optional<std::size_t> primary);

}  // namespace moku

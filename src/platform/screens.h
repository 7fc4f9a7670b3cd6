#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace moku {

using ScreenId = std::uint64_t;

struct Screen {
  ScreenId id = 0;    // stable while the monitor stays attached; compared for identity
  Rect frame;         // the whole monitor, global coordinates
  Rect visibleFrame;  // its work area: without panels and docks
  friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
 public:
  virtual ~Screens() = default;
  // In the platform's stable order; the primary screen comes first.
  virtual std::vector<Screen> screens() const = 0;
  // The screen of the focused window, or the primary one; none when no monitor is known.
  virtual std::optional<Screen> mainScreen() const = 0;
  // Called on the main thread whenever monitors, resolutions or work areas change.
  virtual void observeChanges(std::function<void()> changed) = 0;
};

}  // namespace moku

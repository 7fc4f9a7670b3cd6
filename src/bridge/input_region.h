#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/geometry.h"
#include "platform/pet_web_view.h"

namespace moku {

class AppDelegate;

// Click-through where the pointer cannot be followed (a Wayland session tells a program of
// the pointer only while it is over the program's own window): instead of asking the page
// about the pointer, the hit-test timer asks it where the pet takes the mouse, and the
// window's input region is kept equal to that, so the desktop itself sends a click on the
// pet to the page and one beside it to what lies beneath.
class InputRegion {
 public:
  explicit InputRegion(AppDelegate& app) : app_(app) {}

  // A page that answers only the point question is asked over a grid instead; that costs
  // more, so it is asked at most once every this many ticks.
  static constexpr int kTicksPerSampledAnswer = 4;

  // From the hit-test timer, when the pointer's global position is not known.
  void tick();
  // The page's answer to the last question asked.
  void answer(const ScriptAnswer& result);

  bool regionCheckInFlight = false;
  int ticksToSkip = 0;

 private:
  AppDelegate& app_;
};

// The page's answer read as where the pet takes the mouse, in page coordinates, clipped to
// a window of `size` and widened to whole pixels. The answer is a list of rectangles, each
// [x, y, width, height] or {x, y, width, height}, or an object {sampled: list} when it came
// from the grid; anything else, and every entry that is no rectangle, counts as nowhere.
struct HitRegionAnswer {
  std::vector<Rect> region;
  bool sampled = false;
};
HitRegionAnswer readHitRegion(const ScriptAnswer& result, double width, double height);

// More rectangles than this are taken as their bounding box: the pet stays usable, and a
// page cannot make the region arbitrarily costly to hand to the desktop.
inline constexpr std::size_t kMaxRegionRects = 256;

}  // namespace moku

// GNOME Shell's version as another program on the session bus says it, and the alternate
// input shapes of any region: a version read is the number the text begins with and reads
// back the same when written plainly; a turn's shape in a window with pixels differs from
// the region by at most one pixel inside the window, and from the next turn's shape,
// whatever the rectangles hold.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "platform/linux/xwayland_input_shape.h"

namespace {

using moku::Rect;
using namespace moku::linux_desktop;

void checkVersion(std::string_view text) {
  const auto version = readShellVersion(text);
  if (!version) return;
  FUZZ_CHECK(text.size() <= kMaxShellVersionBytes, "a version read from an over-long text");
  const std::string copy(text);
  char* end = nullptr;
  FUZZ_CHECK(std::strtol(copy.c_str(), &end, 10) == version->major && *end == '.', "the major is not the text's");
  FUZZ_CHECK(version->minor >= 0 && version->minor <= 9999, "a minor out of range");
  const auto plain = std::to_string(version->major) + "." + std::to_string(version->minor);
  FUZZ_CHECK(readShellVersion(plain) == version, "the version does not read back");
}

// Small values with halves, and the values that break arithmetic.
double value(moku::fuzz::Input& input) {
  const unsigned char b = input.byte();
  if (b < 200) return (b - 100) / 2.0;
  const double special[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1e300, -1e300,
                            1e9, -1e9, 0.49999999999999994, 2.5, 1e-300};
  return special[b % 10];
}

using Pixels = std::set<std::pair<long, long>>;

Pixels pixels(const std::vector<Rect>& shape, int width, int height) {
  Pixels covered;
  for (const Rect& r : shape) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) continue;
    const double x0 = std::round(r.x), y0 = std::round(r.y);
    const double x1 = x0 + std::round(r.width), y1 = y0 + std::round(r.height);
    for (long y = 0; y < height; ++y) {
      for (long x = 0; x < width; ++x) {
        if (x0 <= x && x < x1 && y0 <= y && y < y1) covered.insert({x, y});
      }
    }
  }
  return covered;
}

Pixels changed(const Pixels& a, const Pixels& b) {
  Pixels out;
  for (const auto& p : a) {
    if (!b.count(p)) out.insert(p);
  }
  for (const auto& p : b) {
    if (!a.count(p)) out.insert(p);
  }
  return out;
}

void checkShape(moku::fuzz::Input& input) {
  const int width = input.byte() % 40, height = input.byte() % 40;
  const unsigned turn = input.byte();
  std::vector<Rect> region;
  for (int n = input.byte() % 12; n > 0; --n) region.push_back(Rect{value(input), value(input), value(input), value(input)});
  const auto shape = alternateInputShape(region, width, height, turn);
  for (const Rect& r : shape) {
    FUZZ_CHECK(r.x >= 0 && r.y >= 0 && r.width >= 1 && r.height >= 1 && r.maxX() <= width && r.maxY() <= height,
               "a rectangle of the shape outside the window or empty");
    FUZZ_CHECK(r.x == std::round(r.x) && r.width == std::round(r.width), "a rectangle of the shape off whole pixels");
  }
  if (width == 0 || height == 0) {
    FUZZ_CHECK(shape.empty(), "a shape in a window without pixels");
    return;
  }
  const Pixels before = pixels(region, width, height), after = pixels(shape, width, height);
  FUZZ_CHECK(changed(before, after).size() <= 1, "a turn's shape differs from the region by more than a pixel");
  const Pixels next = pixels(alternateInputShape(region, width, height, turn + 1), width, height);
  FUZZ_CHECK(next != after, "two turns in a row give the same shape");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  moku::fuzz::Input input(data, size);
  if (input.byte() & 1) {
    checkVersion(input.rest());
  } else {
    checkShape(input);
  }
  return 0;
}

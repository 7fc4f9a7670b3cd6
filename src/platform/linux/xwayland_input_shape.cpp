/*
 * Decides how a window under Xwayland keeps its input shape and its place in front, from the
 * display backend and what is known of the host. The functions keep no state: the caller passes in
 * the count of follow-up frames done and the turn of the alternation. Shapes are computed on
 * whole-pixel, half-open boxes and turned back into rectangles at the end.
 */
#include "platform/linux/xwayland_input_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace moku::linux_desktop {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Up to four digits; no sign, no leading space.
std::optional<int> number(std::string_view text) {
  if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
  int value = 0;
  // Four digits at most keep this within 9999, so it cannot overflow.
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// A rectangle's edges as X gets them (the window rounds its origin and size to whole pixels
// each), clipped to [0, limit]. In doubles: far-off values stay far off without overflow.
std::pair<long, long> span(double origin, double size, int limit) {
  // The size is rounded by itself, not the far edge: origin 10.4 and size 5.4 give 10 to 15,
  // though the edge at 15.8 would round to 16.
  const double from = std::round(origin), to = from + std::round(size);
  return {long(std::clamp(from, 0.0, double(limit))), long(std::clamp(to, 0.0, double(limit)))};
}

struct Box {
  long x0, y0, x1, y1;  // half-open
};

}  // namespace

std::optional<ShellVersion> readShellVersion(std::string_view text) {
  if (text.size() > kMaxShellVersionBytes) return std::nullopt;
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 2) return std::nullopt;
  // Every part is checked, also those after the second, which are not used: "49.alpha.1" gives 49
  // and 0, while "45." fails on its empty last part.
  for (auto part : parts) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), isAlnum)) return std::nullopt;
  }
  const auto major = number(parts[0]);
  if (!major) return std::nullopt;
  if (const auto minor = number(parts[1])) return ShellVersion{*major, *minor};
  if (parts[1] == "alpha" || parts[1] == "beta" || parts[1] == "rc") return ShellVersion{*major, 0};
  return std::nullopt;
}

InputShapeUpkeep inputShapeUpkeep(DisplayBackend backend, const XwaylandHost& host) {
  if (backend != DisplayBackend::XwaylandInWayland || !(host.mutter || host.shell)) return {};
  // With no shell version this is false, so a mutter of unknown version gets the alternation.
  const bool fixed = host.shell && host.shell->major >= 45;
  return {true, !fixed};
}

std::optional<std::chrono::milliseconds> nextFollowUpFrame(std::size_t done) {
  if (done >= kFollowUpFrames.size()) return std::nullopt;
  // The table counts from the change, the result from the previous frame: 150 ms for 0, then 1000
  // - 150 = 850 ms for 1, then none.
  return kFollowUpFrames[done] - (done == 0 ? std::chrono::milliseconds(0) : kFollowUpFrames[done - 1]);
}

FrontStanding frontStanding(DisplayBackend backend, const XwaylandHost& host) {
  const bool mutter = backend == DisplayBackend::XwaylandInWayland && (host.mutter || host.shell);
  return mutter ? FrontStanding::AsDock : FrontStanding::KeptAbove;
}

std::vector<Rect> alternateInputShape(const std::vector<Rect>& region, int width, int height, unsigned turn) {
  if (width <= 0 || height <= 0) return {};
  std::vector<Box> boxes;
  for (const Rect& r : region) {
    // NaN would pass through the clamp in span(), and converting it to long is undefined.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) continue;
    const auto [x0, x1] = span(r.x, r.width, width);
    const auto [y0, y1] = span(r.y, r.height, height);
    if (x0 < x1 && y0 < y1) boxes.push_back(Box{x0, y0, x1, y1});
  }
  auto rect = [](long x0, long y0, long x1, long y1) { return Rect{double(x0), double(y0), double(x1 - x0), double(y1 - y0)}; };
  if (boxes.empty()) {
    const long count = std::min<long>(width, kAlternateShapes);
    // In a window 100 wide, turns 0 to 7 give the pixels at x 99 down to 92, turn 8 the empty
    // shape, and turn 9 starts again at 99.
    const long k = long(turn % unsigned(count + 1));
    if (k == count) return {};
    return {rect(width - 1 - k, height - 1, width - k, height)};
  }
  // The top row's first pixels: boxes that reach the top row start on it.
  long top = std::numeric_limits<long>::max();
  for (const Box& b : boxes) top = std::min(top, b.y0);
  long left = std::numeric_limits<long>::max();
  for (const Box& b : boxes) {
    if (b.y0 == top) left = std::min(left, b.x0);
  }
  // Only boxes starting at the top-left pixel count, so the run is unbroken and at least one pixel
  // long.
  long runEnd = left;
  for (const Box& b : boxes) {
    if (b.y0 == top && b.x0 == left) runEnd = std::max(runEnd, b.x1);
  }
  const long count = std::min<long>(runEnd - left, kAlternateShapes);
  // With left 10 and runEnd 13, turns 0 to 2 take away pixels 10, 11 and 12, turn 3 leaves the
  // region whole and turn 4 takes 10 again.
  const long k = long(turn % unsigned(count + 1));
  std::vector<Rect> shape;
  for (const Box& b : boxes) {
    const long px = left + k;
    // Boxes may overlap, so each one that holds the pixel is cut; a single uncut box would put it
    // back.
    if (k == count || b.y0 != top || px < b.x0 || px >= b.x1) {
      shape.push_back(rect(b.x0, b.y0, b.x1, b.y1));
      continue;
    }
    // The cut box becomes up to three: the top row left of the pixel, the top row right of it, and
    // all rows below. Empty pieces are left out.
    if (b.x0 < px) shape.push_back(rect(b.x0, top, px, top + 1));
    if (px + 1 < b.x1) shape.push_back(rect(px + 1, top, b.x1, top + 1));
    if (top + 1 < b.y1) shape.push_back(rect(b.x0, top + 1, b.x1, b.y1));
  }
  return shape;
}

}  // namespace moku::linux_desktop

/*
 * Checks the decisions about a window's input shape under Xwayland. The shell's version text is
 * parsed, and the version and display backend then choose the upkeep the shape needs and how the
 * window stands in front. Two further functions serve that upkeep: one gives a slightly different
 * shape at each turn, the other the wait before each follow-up frame. The turn number and the
 * count of frames done are passed in, so the caller keeps them. Shapes are compared by the pixels
 * they cover, since different lists of rectangles can cover the same ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "platform/linux/xwayland_input_shape.h"

namespace moku::linux_desktop {
namespace {

// A version needs a major number and a second part, which is a number or one of alpha, beta and
// rc; those names count as minor 0, and later parts are dropped. The whole text must fit, so a
// space, a sign or a trailing zero byte rejects it. "43.9." is 5 bytes long, so the last two cases
// are exactly at the length limit and one byte over it.
TEST(XwaylandInputShape, ShellVersionsAsTheShellWritesThemAndNothingElse) {
  const std::pair<std::string, std::optional<ShellVersion>> cases[] = {
      {"43.9", ShellVersion{43, 9}},
      {"48.7", ShellVersion{48, 7}},
      {"3.38.6", ShellVersion{3, 38}},
      {"49.alpha.1", ShellVersion{49, 0}},
      {"45.rc", ShellVersion{45, 0}},
      {"44.beta", ShellVersion{44, 0}},
      {"", std::nullopt},
      {"43", std::nullopt},
      {"43.", std::nullopt},
      {".9", std::nullopt},
      {"43..9", std::nullopt},
      {"43.9 ", std::nullopt},
      {" 43.9", std::nullopt},
      {"+43.9", std::nullopt},
      {"43.gamma", std::nullopt},
      {"forty.9", std::nullopt},
      {"12345.1", std::nullopt},
      {"43.9-1", std::nullopt},
      {std::string("43.9\0", 5), std::nullopt},
      {"43.9." + std::string(kMaxShellVersionBytes - 5, '1'), ShellVersion{43, 9}},
      {"43.9." + std::string(kMaxShellVersionBytes - 4, '1'), std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(readShellVersion(text), expected) << '"' << text << '"';
  }
}

// The backend decides first: on X11 and on a layer surface the host makes no difference. Under
// Xwayland, either a mutter name or a shell version is enough to recognise GNOME. The major
// version then draws the line, so 44.10 still alternates and 45.0 does not, and an unknown version
// is treated like the old ones.
TEST(XwaylandInputShape, UpkeepAndStandingByCompositorAndVersion) {
  struct Case {
    const char* what;
    DisplayBackend backend;
    XwaylandHost host;
    InputShapeUpkeep expected;
    FrontStanding standing;
  };
  const InputShapeUpkeep none{}, frames{true, false}, alternating{true, true};
  constexpr auto above = FrontStanding::KeptAbove, dock = FrontStanding::AsDock;
  const Case cases[] = {
      {"an X11 session, even with mutter's names on the bus", DisplayBackend::X11, {true, ShellVersion{43, 9}}, none,
       above},
      {"sway, KWin or another compositor", DisplayBackend::XwaylandInWayland, {false, std::nullopt}, none, above},
      {"GNOME 43", DisplayBackend::XwaylandInWayland, {true, ShellVersion{43, 9}}, alternating, dock},
      {"GNOME 42 (Ubuntu 22.04)", DisplayBackend::XwaylandInWayland, {true, ShellVersion{42, 9}}, alternating, dock},
      {"GNOME 44, whose mutter had the fix only from 44.2", DisplayBackend::XwaylandInWayland,
       {true, ShellVersion{44, 10}}, alternating, dock},
      {"GNOME 45", DisplayBackend::XwaylandInWayland, {true, ShellVersion{45, 0}}, frames, dock},
      {"GNOME 48", DisplayBackend::XwaylandInWayland, {true, ShellVersion{48, 7}}, frames, dock},
      {"GNOME 3.38", DisplayBackend::XwaylandInWayland, {true, ShellVersion{3, 38}}, alternating, dock},
      {"mutter without a shell: version unknown", DisplayBackend::XwaylandInWayland, {true, std::nullopt},
       alternating, dock},
      {"a shell version with no mutter name seen", DisplayBackend::XwaylandInWayland, {false, ShellVersion{48, 1}},
       frames, dock},
      {"a layer surface has no X shape", DisplayBackend::WaylandLayerShell, {true, ShellVersion{43, 9}}, none, above},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inputShapeUpkeep(c.backend, c.host), c.expected) << c.what;
    EXPECT_EQ(frontStanding(c.backend, c.host), c.standing) << c.what;
  }
}

using Pixels = std::set<std::pair<long, long>>;

// The pixels of a window of `width` x `height` a shape covers, rounded as X gets them; a
// rectangle with a value that is not finite covers none.
Pixels pixels(const std::vector<Rect>& shape, int width, int height) {
  // Walks the window's pixels, not the rectangle's, so a rectangle 2e300 wide costs no more than a
  // small one.
  Pixels covered;
  for (const Rect& r : shape) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) continue;
    // Stays in double, since converting a value like -1e300 to long would be undefined. The size
    // is rounded by itself, not the far edge: x 10.4 with width 2 covers columns 10 and 11, and a
    // width of 0.4 covers none.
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

// The pixels a turn's shape has more or less than the region.
Pixels changed(const Pixels& region, const Pixels& shape) {
  // Counts differences both ways, because a turn takes a pixel out of a region that has some in
  // the window, but adds one where the region covers nothing.
  Pixels out;
  for (const auto& p : region) {
    if (!shape.count(p)) out.insert(p);
  }
  for (const auto& p : shape) {
    if (!region.count(p)) out.insert(p);
  }
  return out;
}

// The pixels come from the top row of one rectangle: the highest, then the left-most, then the
// widest. Of {40, 10, 5, 5} and {12, 10, 3, 30} the second is used, and its three pixels are not
// continued in the first. Where rectangles overlap, the pixel has to leave every one of them, or
// it would still be covered.
TEST(XwaylandInputShape, EachTurnChangesOnePixelOfTheTopRowInsideTheWindowThenNone) {
  struct Case {
    const char* what;
    std::vector<Rect> region;
    std::vector<std::pair<long, long>> pixels;  // changed at turns 0, 1, ...; then the region itself
  };
  const int width = 200, height = 100;
  auto row = [](long x, long y, int n, int step = 1) {
    std::vector<std::pair<long, long>> out;
    for (int i = 0; i < n; ++i) out.push_back({x + i * step, y});
    return out;
  };
  const Case cases[] = {
      {"one rectangle: its first eight top pixels", {{20, 30, 10, 5}}, row(20, 30, kAlternateShapes)},
      {"a narrow one: as many as its row has", {{20, 30, 3, 5}}, row(20, 30, 3)},
      {"a single pixel", {{7, 8, 1, 1}}, {{7, 8}}},
      {"a column", {{7, 8, 1, 9}}, {{7, 8}}},
      {"the higher of two", {{5, 50, 10, 10}, {40, 10, 2, 5}}, row(40, 10, 2)},
      {"the left-most of two at the same height", {{40, 10, 5, 5}, {12, 10, 3, 30}}, row(12, 10, 3)},
      {"the wider of two starting at the same pixel", {{10, 10, 2, 20}, {10, 10, 20, 2}}, row(10, 10, 8)},
      {"a row two rectangles share", {{0, 0, 5, 50}, {0, 0, 50, 50}, {2, 0, 5, 5}}, row(0, 0, 8)},
      {"a rectangle over the window's left edge", {{-15, 40, 17, 10}}, row(0, 40, 2)},
      {"half pixels, rounded as X gets them", {{10.4, 20.6, 2, 5}}, row(10, 21, 2)},
      {"far-off values: the window's own top row", {{-1e300, -1e300, 2e300, 2e300}}, row(0, 0, 8)},
      {"no region: the bottom row from the right", {}, row(width - 1, height - 1, 8, -1)},
      {"a region wholly outside the window", {{width + 5, 10, 20, 20}, {-30, -30, 10, 10}},
       row(width - 1, height - 1, 8, -1)},
      {"rectangles that round to nothing", {{10, 10, 0.4, 20}}, row(width - 1, height - 1, 8, -1)},
      {"no finite values", {{NAN, 0, 10, 10}, {0, 0, INFINITY, 10}}, row(width - 1, height - 1, 8, -1)},
  };
  for (const auto& c : cases) {
    const Pixels region = pixels(c.region, width, height);
    // One turn for each listed pixel and one for the unchanged region. Eight pixels make a period
    // of 9: turn 8 gives the region itself and turn 9 starts again with the first pixel.
    const unsigned period = unsigned(c.pixels.size()) + 1;
    std::set<Pixels> seen;
    // Runs two rounds, to show that the turns wrap around.
    for (unsigned turn = 0; turn < 2 * period; ++turn) {
      const Pixels shape = pixels(alternateInputShape(c.region, width, height, turn), width, height);
      const Pixels expected = turn % period == period - 1 ? Pixels{} : Pixels{c.pixels[turn % period]};
      EXPECT_EQ(changed(region, shape), expected) << c.what << ", turn " << turn;
      // Only the first round is collected; its shapes must all differ, so that no turn repeats the
      // one before it.
      if (turn < period) seen.insert(shape);
    }
    EXPECT_EQ(seen.size(), period) << c.what << ": the shapes of one round are not all different";
  }
}

// With either side 0 there is no pixel to add or remove, so the result is empty even when a region
// is given.
TEST(XwaylandInputShape, AWindowWithoutPixelsHasNoShapeToAlternateWith) {
  EXPECT_TRUE(alternateInputShape({}, 0, 100, 0).empty());
  EXPECT_TRUE(alternateInputShape({{0, 0, 10, 10}}, 100, 0, 1).empty());
}

// nextFollowUpFrame returns the wait since the previous frame, while kFollowUpFrames lists times
// since the change. Adding up the waits must therefore give back the list.
TEST(XwaylandInputShape, FollowUpFramesComeAtTheirTimesFromTheChangeThenStop) {
  using std::chrono::milliseconds;
  std::vector<milliseconds> due;
  milliseconds since{0};
  for (std::size_t done = 0;; ++done) {
    const auto next = nextFollowUpFrame(done);
    if (!next) break;
    // Each wait must be positive, so the listed times have to rise strictly from above zero.
    ASSERT_GT(next->count(), 0);
    since += *next;
    due.push_back(since);
  }
  EXPECT_EQ(due, std::vector<milliseconds>(kFollowUpFrames.begin(), kFollowUpFrames.end()));
  // A count past the end of the list also means stop, and must not be used as an index.
  EXPECT_EQ(nextFollowUpFrame(kFollowUpFrames.size() + 5), std::nullopt);
}

}  // namespace
}  // namespace moku::linux_desktop

/*
 * Checks the choice of the main monitor from a table of frames and an optional primary index: a
 * primary in the list wins, otherwise the frame whose corner lies nearest the origin.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/readers/main_monitor.h"

namespace moku {
namespace {

TEST(MainMonitor, ThePrimaryOneOrElseTheOneAtTheOrigin) {
  const Rect left{0, 0, 1280, 800}, right{1280, 0, 1024, 768}, below{0, 800, 1280, 800};
  struct Case {
    const char* what;
    std::vector<Rect> frames;
    std::optional<std::size_t> primary;
    std::optional<std::size_t> expected;
  };
  // Primary and expected are indices into frames, so the order of announcement changes the answer.
  // In the nearest-corner row the corners lie 1380 and about 112 from the origin, hence index 1. A
  // primary of 2 in a list of two is out of range and falls back to the origin rule.
  const Case cases[] = {
      {"the desktop's primary, wherever it lies", {left, right}, 1, 1},
      {"no primary, listed from the left", {left, right}, std::nullopt, 0},
      {"no primary, the right-hand output announced first", {right, left}, std::nullopt, 1},
      {"no primary, the one below announced first", {below, right, left}, std::nullopt, 2},
      {"a primary the list does not hold counts as none", {right, left}, 2, 1},
      {"none at the origin: the nearest corner", {Rect{1380, 0, 1024, 768}, Rect{100, 50, 1280, 800}}, std::nullopt, 1},
      {"no primary, a row of three announced from the right", {Rect{2304, 0, 1280, 800}, right, left}, std::nullopt, 2},
      {"two at the same place: the first listed", {Rect{0, 0, 1024, 768}, Rect{0, 0, 1280, 800}}, std::nullopt, 0},
      {"one monitor", {right}, std::nullopt, 0},
      {"no monitor", {}, std::nullopt, std::nullopt},
      {"no monitor, yet a primary", {}, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mainMonitor(c.frames, c.primary), c.expected) << c.what;
}

}  // namespace
}  // namespace moku

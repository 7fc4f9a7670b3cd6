#include <gtest/gtest.h>

#include "platform/desktop_layout.h"

namespace moku {
namespace {

// A 1280x800 primary monitor with a 1440x900 one to its right, both aligned at the top.
const DesktopLayout kLayout(Rect{0, 0, 1280, 800});

TEST(DesktopLayout, RectsRoundTrip) {
  const std::pair<Rect, Rect> cases[] = {
      // desktop, global
      {{0, 0, 1280, 800}, {0, 0, 1280, 800}},
      {{0, 30, 1280, 770}, {0, 0, 1280, 770}},        // a top panel shrinks the work area from above
      {{1280, 0, 1440, 900}, {1280, -100, 1440, 900}},  // taller right monitor reaches below y = 0
      {{100, 700, 50, 50}, {100, 50, 50, 50}},
  };
  for (const auto& [desktop, global] : cases) {
    EXPECT_EQ(kLayout.toGlobal(desktop), global);
    EXPECT_EQ(kLayout.toDesktop(global), desktop);
  }
}

TEST(DesktopLayout, PrimaryNotAtTheOrigin) {
  // The primary monitor is the right one of two: global x is measured from its left edge.
  const DesktopLayout layout(Rect{1920, 0, 1280, 1024});
  EXPECT_EQ(layout.toGlobal(Rect{0, 0, 1920, 1080}), (Rect{-1920, -56, 1920, 1080}));
  EXPECT_EQ(layout.toGlobal(Point{1920, 0}), (Point{0, 1024}));
}

TEST(DesktopLayout, PointerRowsCountFromTheTop) {
  // The pointer on the top row of the primary monitor is at its top edge, y = height.
  EXPECT_EQ(kLayout.toGlobal(Point{0, 0}), (Point{0, 800}));
  EXPECT_EQ(kLayout.toGlobal(Point{100, 700}), (Point{100, 100}));
}

}  // namespace
}  // namespace moku

#include <gtest/gtest.h>

#include "platform/readers/struts.h"

namespace moku {
namespace {

// A 1280x800 monitor with a 1440x900 one to its right: the desktop is 2720x900.
const Rect kDesktop{0, 0, 2720, 900};
const Rect kLeft{0, 0, 1280, 800};
const Rect kRight{1280, 0, 1440, 900};

Strut top(double thickness, double start, double end) { return Strut{{}, {}, {thickness, start, end}, {}}; }

TEST(Struts, ReadFromEitherFormOfTheProperty) {
  // The partial form at two device pixels a point: a 50-pixel top panel over columns 0-2559.
  const std::vector<long> partial = {0, 0, 50, 0, 0, 0, 0, 0, 0, 2559, 0, 0};
  const auto fromPartial = strutFromCardinals(partial, 5440, 1800, 2);
  ASSERT_TRUE(fromPartial);
  EXPECT_EQ(fromPartial->top.thickness, 25);
  EXPECT_EQ(fromPartial->top.start, 0);
  EXPECT_EQ(fromPartial->top.end, 1279);
  // The older form spans whole edges of the root window.
  const std::vector<long> whole = {40, 0, 0, 30};
  const auto fromWhole = strutFromCardinals(whole, 2720, 900, 1);
  ASSERT_TRUE(fromWhole);
  EXPECT_EQ(fromWhole->left.thickness, 40);
  EXPECT_EQ(fromWhole->left.end, 899);
  EXPECT_EQ(fromWhole->bottom.thickness, 30);
  EXPECT_EQ(fromWhole->bottom.end, 2719);
  EXPECT_EQ(workAreaBesideStruts(kLeft, {*fromWhole}, kDesktop), (Rect{40, 0, 1240, 800}));
  for (std::size_t count : {0u, 3u, 5u, 11u, 13u}) {
    EXPECT_FALSE(strutFromCardinals(std::vector<long>(count, 10), 2720, 900, 1)) << count << " values";
  }
}

TEST(Struts, BandsCutTheMonitorsTheyReachInto) {
  // A panel along the whole top, and a dock along the left edge of the left monitor only.
  const std::vector<Strut> struts = {top(25, 0, 2719), Strut{{40, 0, 799}, {}, {}, {}}};
  EXPECT_EQ(workAreaBesideStruts(kLeft, struts, kDesktop), (Rect{40, 25, 1240, 775}));
  EXPECT_EQ(workAreaBesideStruts(kRight, struts, kDesktop), (Rect{1280, 25, 1440, 875}));
}

TEST(Struts, ABandOverAnotherMonitorLeavesThisOneWhole) {
  const std::vector<Strut> struts = {top(30, 0, 1279)};
  EXPECT_EQ(workAreaBesideStruts(kRight, struts, kDesktop), kRight);
  EXPECT_EQ(workAreaBesideStruts(kLeft, struts, kDesktop), (Rect{0, 30, 1280, 770}));
}

TEST(Struts, RightAndBottomCountFromTheDesktopsFarEdges) {
  // A dock at the bottom of the taller right monitor, and one on the desktop's right edge.
  const std::vector<Strut> struts = {Strut{{}, {60, 0, 899}, {}, {48, 1280, 2719}}};
  EXPECT_EQ(workAreaBesideStruts(kRight, struts, kDesktop), (Rect{1280, 0, 1380, 852}));
  // The left monitor ends 100 rows above the desktop's bottom: the bottom band misses it.
  EXPECT_EQ(workAreaBesideStruts(kLeft, struts, kDesktop), kLeft);
}

TEST(Struts, ABandThatWouldSwallowTheMonitorIsIgnored) {
  // Meant for the inner edge of the right monitor, it spans the whole left one.
  const std::vector<Strut> struts = {Strut{{1320, 0, 899}, {}, {}, {}}};
  EXPECT_EQ(workAreaBesideStruts(kLeft, struts, kDesktop), kLeft);
  EXPECT_EQ(workAreaBesideStruts(kRight, struts, kDesktop), (Rect{1320, 0, 1400, 900}));
}

TEST(Struts, TheReportedWorkAreaIsNarrowedByTheBandsItLeftOut) {
  // The desktop reports the top panel on the right monitor but not the dock on its right.
  const std::vector<Strut> struts = {top(25, 0, 2719), Strut{{}, {60, 0, 899}, {}, {}}};
  const Rect reported{1280, 25, 1440, 875};
  EXPECT_EQ(narrowedWorkArea(kRight, reported, struts, kDesktop), (Rect{1280, 25, 1380, 875}));
  // A report that keeps more free than the bands do stays as narrow as it is.
  const Rect narrower{1300, 100, 1000, 700};
  EXPECT_EQ(narrowedWorkArea(kRight, narrower, struts, kDesktop), narrower);
}

TEST(Struts, AReportSharingNothingWithTheBandsIsKept) {
  const std::vector<Strut> struts = {Strut{{1320, 0, 899}, {}, {}, {}}};
  const Rect reported{1280, 0, 40, 900};
  EXPECT_EQ(narrowedWorkArea(kRight, reported, struts, kDesktop), reported);
}

TEST(Struts, NoStrutsNoCut) { EXPECT_EQ(workAreaBesideStruts(kRight, {}, kDesktop), kRight); }

}  // namespace
}  // namespace moku

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "bridge/page_calls.h"
#include "fake_platform.h"

namespace moku {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakePlatform;

const Screen kLeft{1, Rect{0, 0, 1440, 900}, Rect{0, 25, 1440, 875}};
// The screens share the edge at x = 1440, so a point at x = 1600 lies on this one.
const Screen kRight{2, Rect{1440, 100, 1280, 800}, Rect{1440, 100, 1280, 775}};

// A launched pet in a session that does not tell where the pointer is.
struct WaylandPet {
  // Screens and mouse are set before the delegate exists, so the launch already sees a session
  // without a pointer location.
  explicit WaylandPet(std::vector<Screen> screens = {kLeft}) {
    platform.screenList.list = std::move(screens);
    platform.mouse.knowsLocation = false;
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
  }
  // The buttons are set before the queue advances, so the tick that runs inside sees them. Without
  // arguments it also releases a button held by an earlier tick.
  void tick(std::uint32_t buttons = 0, Point at = {}) {
    platform.mouse.now = PointerState{at, buttons};
    platform.queue.advance(HitTest::kInterval);
  }
  // Counts since launch and is never reset, so tests compare running totals.
  std::size_t questions() const {
    std::size_t n = 0;
    for (const auto& s : platform.webView->scripts) n += s == page_call::hitRegion();
    return n;
  }
  testing::FakeWindow& window() { return *platform.window; }

  // Declared before app and so destroyed after it: the delegate never outlives its platform
  // through this struct.
  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

const nlohmann::json kPetAt = nlohmann::json::array({nlohmann::json::array({100, 700, 150, 120})});

TEST(InputRegion, EveryTickAsksThePageWhereThePetIsWithoutAPointerQuestion) {
  WaylandPet pet;
  pet.tick();
  EXPECT_EQ(pet.questions(), 1u);
  for (const auto& s : pet.platform.webView->scripts) EXPECT_EQ(s.find("__mokuHitTest("), std::string::npos) << s;
  // One question at a time: no second one before the answer.
  pet.tick();
  pet.tick();
  EXPECT_EQ(pet.questions(), 1u);
  // The two ticks spent waiting are not made up for later: the total goes from 1 to 2, not to 4.
  pet.platform.webView->answer(kPetAt);
  pet.tick();
  EXPECT_EQ(pet.questions(), 2u);
}

TEST(InputRegion, TheWindowTakesTheMouseExactlyWhereThePageSaysThePetIs) {
  WaylandPet pet;
  ASSERT_TRUE(pet.window().ignoresMouseEvents());
  pet.tick();
  pet.platform.webView->answer(kPetAt);
  EXPECT_FALSE(pet.window().ignoresMouseEvents());
  EXPECT_THAT(pet.window().inputRegion().value(), ElementsAre(Rect{100, 700, 150, 120}));

  // The same answer again changes nothing; the pet walking moves the region.
  const int changes = pet.window().regionChanges;
  pet.tick();
  pet.platform.webView->answer(kPetAt);
  // Comparing regions would not show this, as setting an equal one again looks the same; the
  // fake's count of changes does.
  EXPECT_EQ(pet.window().regionChanges, changes);
  pet.tick();
  pet.platform.webView->answer(nlohmann::json::array({{140, 700, 150, 120}}));
  EXPECT_THAT(pet.window().inputRegion().value(), ElementsAre(Rect{140, 700, 150, 120}));

  // An answer of nowhere, and a failed question, make the window click-through again.
  pet.tick();
  pet.platform.webView->answer(nlohmann::json::array());
  EXPECT_TRUE(pet.window().ignoresMouseEvents());
  // Gives the window a region again, so that the failed question below has something to take away.
  pet.tick();
  pet.platform.webView->answer(nlohmann::json::array({{140, 700, 150, 120}}));
  pet.tick();
  pet.platform.webView->answer(std::nullopt);
  EXPECT_TRUE(pet.window().ignoresMouseEvents());
}

TEST(InputRegion, ATrayActionThatOpenedTheWholeWindowIsNarrowedToThePetAgain) {
  WaylandPet pet;
  pet.tick();
  pet.platform.webView->answer(kPetAt);
  // The page's next answer equals its last one. Comparing only those two would find no change and
  // leave the whole window taking clicks, so the window's own state has to count as well.
  pet.window().setIgnoresMouseEvents(false);  // the whole window, as a tray action leaves it
  pet.tick();
  pet.platform.webView->answer(kPetAt);
  EXPECT_THAT(pet.window().inputRegion().value(), ElementsAre(Rect{100, 700, 150, 120}));
}

TEST(InputRegion, APageThatOnlyAnswersPointsIsAskedOverItsGridLessOften) {
  WaylandPet pet;
  pet.tick();
  pet.platform.webView->answer(nlohmann::json{{"sampled", nlohmann::json::array({{96, 704, 160, 16}})}});
  EXPECT_THAT(pet.window().inputRegion().value(), ElementsAre(Rect{96, 704, 160, 16}));
  // Starts at 1, so this makes one tick fewer than kTicksPerSampledAnswer, none of which may ask.
  // The tick after the loop completes the count and asks.
  for (int i = 1; i < InputRegion::kTicksPerSampledAnswer; ++i) pet.tick();
  EXPECT_EQ(pet.questions(), 1u);
  pet.tick();
  EXPECT_EQ(pet.questions(), 2u);
}

TEST(InputRegion, APressOnThePetKeepsTheRegionAndFollowsTheDragAcrossScreens) {
  WaylandPet pet({kLeft, kRight});
  pet.tick();
  pet.platform.webView->answer(kPetAt);
  // Held on the pet: the drag is followed, not asked about.
  pet.tick(mouse_button::Left, Point{150, 100});
  EXPECT_EQ(pet.questions(), 1u);
  pet.tick(mouse_button::Left, Point{1600, 400});
  EXPECT_EQ(pet.window().frame(), kRight.visibleFrame);

  // An answer that arrives once a press began does not take the pet from under it.
  pet.tick();
  // The tick above released the button and left a question open. The press is now set without a
  // tick, so the code that handles the answer has to read the buttons itself.
  pet.platform.mouse.now = PointerState{{1600, 400}, mouse_button::Left};
  pet.platform.webView->answer(nlohmann::json::array());
  EXPECT_FALSE(pet.window().ignoresMouseEvents());
  // A hovering file drag holds a button too, but its drop belongs beneath.
  pet.app->isFileDragHovering = true;
  // This tick asks although a button is down, and the empty answer takes effect.
  pet.tick(mouse_button::Left);
  pet.platform.webView->answer(nlohmann::json::array());
  EXPECT_TRUE(pet.window().ignoresMouseEvents());
}

TEST(InputRegion, AHiddenPetIsNotAsked) {
  WaylandPet pet;
  pet.app->isHiddenByUser = true;
  pet.tick();
  pet.tick();
  EXPECT_EQ(pet.questions(), 0u);
}

TEST(InputRegion, AnAnswerAfterTheControllerIsGoneDoesNothing) {
  WaylandPet pet;
  pet.tick();
  // The callback is taken out before the delegate goes, then run. There is nothing to expect: the
  // test passes if the call returns without touching the destroyed delegate.
  auto completion = std::move(pet.platform.webView->pending.front());
  pet.platform.webView->pending.clear();
  pet.app.reset();
  completion(kPetAt);
}

TEST(InputRegion, WhereThePointerIsKnownThePageIsAskedAboutThePointerAsBefore) {
  FakePlatform platform;
  platform.screenList.list = {kLeft};
  auto app = std::make_shared<AppDelegate>(platform);
  app->applicationDidFinishLaunching();
  platform.mouse.now = PointerState{{100, 800}, 0};
  platform.queue.advance(HitTest::kInterval);
  ASSERT_EQ(platform.webView->scripts.size(), 1u);
  // Screen y grows upward and page y downward. The screen's top is at 25 + 875 = 900, so the
  // pointer's y of 800 becomes 900 - 800 = 100.
  EXPECT_EQ(platform.webView->scripts[0], page_call::hitTest(100, 100));
}

// --- Reading the answer

struct RegionCase {
  const char* what;
  nlohmann::json answer;
  std::vector<Rect> region;
  // Expected of the reading. The key alone sets it: a grid that is no list still reads as sampled,
  // with an empty region.
  bool sampled = false;
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.what; }

class ReadHitRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(ReadHitRegion, ReadsRectanglesAndDropsTheRest) {
  const auto& c = GetParam();
  const auto read = readHitRegion(c.answer, 800, 600);
  EXPECT_EQ(read.region, c.region) << c.what;
  EXPECT_EQ(read.sampled, c.sampled) << c.what;
}

// Named after what each case holds: CTest lists the cases by name.
std::string caseName(const ::testing::TestParamInfo<RegionCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

using J = nlohmann::json;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Answers, ReadHitRegion,
    ::testing::Values(
        RegionCase{"lists", J::array({J::array({1, 2, 3, 4}), J::array({10, 20, 30, 40})}),
                   {{1, 2, 3, 4}, {10, 20, 30, 40}}},
        RegionCase{"objects", J::array({J{{"x", 5}, {"y", 6}, {"width", 7}, {"height", 8}}}), {{5, 6, 7, 8}}},
        RegionCase{"fractions widen to whole pixels", J::array({J::array({10.5, 20.25, 5, 5})}), {{10, 20, 6, 6}}},
        RegionCase{"clipped to the window", J::array({J::array({-50, 550, 100, 100})}), {{0, 550, 50, 50}}},
        RegionCase{"outside the window", J::array({J::array({900, 10, 10, 10}), J::array({10, -30, 10, 10})}), {}},
        RegionCase{"empty or negative sizes", J::array({J::array({1, 1, 0, 5}), J::array({1, 1, 5, -5})}), {}},
        RegionCase{"not numbers", J::array({J::array({"1", 1, 5, 5}), J::array({1, 1, 5}), J{{"x", 1}}, J(true)}), {}},
        RegionCase{"a non-finite number", J::array({J::array({kNaN, 1, 5, 5}), J::array({1, 1, 5, 5})}), {{1, 1, 5, 5}}},
        RegionCase{"no list", J(true), {}},
        RegionCase{"a number", J(1), {}},
        RegionCase{"an object without the grid", J{{"rects", J::array({J::array({1, 1, 5, 5})})}}, {}},
        RegionCase{"the grid", J{{"sampled", J::array({J::array({16, 32, 48, 16})})}}, {{16, 32, 48, 16}}, true},
        RegionCase{"a grid that is no list", J{{"sampled", 3}}, {}, true}),
    caseName);

TEST(ReadHitRegion, ErrorsAreNowhere) { EXPECT_THAT(readHitRegion(std::nullopt, 800, 600).region, IsEmpty()); }

TEST(ReadHitRegion, TooManyRectanglesBecomeTheirBoundingBox) {
  J list = J::array();
  // The <= makes one rectangle more than the limit. With k as the limit, the last one starts at
  // (k, 2k), so the box is k + 1 wide and 2k + 1 high. That holds while 2k + 1 fits into the 600
  // of height; beyond it, clipping would cut the box.
  for (std::size_t i = 0; i <= kMaxRegionRects; ++i) list.push_back(J::array({i, 2 * i, 1, 1}));
  EXPECT_THAT(readHitRegion(list, 800, 600).region,
              ElementsAre(Rect{0, 0, double(kMaxRegionRects) + 1, 2.0 * double(kMaxRegionRects) + 1}));
  // Exactly at the limit the rectangles stay separate.
  list.erase(list.begin());
  EXPECT_EQ(readHitRegion(list, 800, 600).region.size(), kMaxRegionRects);
}

}  // namespace
}  // namespace moku

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "fake_platform.h"

namespace moku {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakePlatform;

// The primary screen has a 25-point dock at the bottom, so its work area starts at y = 25.
const Screen kLeft{1, Rect{0, 0, 1440, 900}, Rect{0, 25, 1440, 875}};
// To the right, higher up, with a 25-point bar on top.
const Screen kRight{2, Rect{1440, 100, 1280, 800}, Rect{1440, 100, 1280, 775}};
// Above the primary one, with a 25-point bar on top.
const Screen kTop{3, Rect{0, 900, 1440, 900}, Rect{0, 900, 1440, 875}};

constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kLeftButton = mouse_button::Left;

std::string hitTestCall(const char* x, const char* y) {
  return std::string("window.__mokuHitTest ? window.__mokuHitTest(") + x + ", " + y + ") : false";
}

// A launched pet over the fakes, its window on the first screen and click-through.
struct Pet {
  explicit Pet(std::vector<Screen> screens = {kLeft}) {
    platform.screenList.list = std::move(screens);
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
    window().ignoreChanges = 0;
    window().frameChanges = 0;
  }

  // One timer period with the pointer at `p` and `buttons` held.
  void tickAt(Point p, std::uint32_t buttons = kNone) {
    platform.mouse.now = PointerState{p, buttons};
    platform.queue.advance(HitTest::kInterval);
  }
  // Asks the page about `p`, then answers with `onPet`.
  void hover(Point p, bool onPet) {
    tickAt(p);
    platform.webView->answer(nlohmann::json(onPet));
  }

  testing::FakeWindow& window() { return *platform.window; }
  testing::FakeWebView& webView() { return *platform.webView; }
  std::vector<std::string>& scripts() { return platform.webView->scripts; }

  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

TEST(HitTestTimer, TicksEvery80MillisecondsForTheLifeOfTheController) {
  Pet pet;
  EXPECT_EQ(pet.platform.queue.liveTimers(), 2u);  // the hit test's and the typing sampler's
  pet.platform.queue.advance(79ms);
  EXPECT_EQ(pet.platform.mouse.queries, 0);
  pet.platform.queue.advance(1ms);
  EXPECT_EQ(pet.platform.mouse.queries, 1);
  pet.platform.queue.advance(800ms);
  EXPECT_EQ(pet.platform.mouse.queries, 11);  // one query per tick: position and buttons together
}

TEST(HitTestTimer, AnswerArrivingAfterTheControllerIsGoneDoesNothing) {
  Pet pet;
  pet.tickAt({100, 800});
  ASSERT_EQ(pet.webView().pendingAnswers(), 1u);
  auto completion = std::move(pet.webView().pending.front());
  pet.app.reset();  // the window and web view go with it
  completion(nlohmann::json(true));
  EXPECT_EQ(pet.platform.mouse.queries, 1);
}

TEST(HitTestTick, AsksThePageInPageCoordinates) {
  struct Case {
    Rect work;
    Point pointer;
    std::string expected;
  };
  const Case cases[] = {
      {Rect{0, 25, 1440, 875}, {100, 800}, hitTestCall("100.0", "100.0")},
      {Rect{0, 25, 1440, 875}, {0.04, 899.9}, hitTestCall("0.0", "0.1")},  // top-left corner, one decimal
      {Rect{1440, 100, 1280, 775}, {1500.26, 600}, hitTestCall("60.3", "275.0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Pet pet({Screen{1, c.work, c.work}});
    pet.tickAt(c.pointer);
    EXPECT_THAT(pet.scripts(), ElementsAre(c.expected));
    EXPECT_TRUE(pet.app->hitTest.hitCheckInFlight);
    EXPECT_EQ(pet.app->hitTest.lastMouseLoc, c.pointer);
  }
}

TEST(HitTestTick, AsksOnlyOnceThePointerMovedThreePointsOnSomeAxis) {
  struct Case {
    double dx, dy;
    bool asks;
  };
  const Case cases[] = {
      {2.9, 2.9, false}, {-2.9, -2.9, false}, {2.9, -2.9, false}, {3.0, 0, true},
      {0, 3.0, true},    {-3.0, 0, true},     {0, -3.0, true},    {-3.0, 2.9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "moved " << c.dx << ", " << c.dy);
    Pet pet;
    pet.hover({100, 500}, false);
    pet.tickAt({100 + c.dx, 500 + c.dy});
    EXPECT_EQ(pet.scripts().size(), c.asks ? 2u : 1u);
    EXPECT_EQ(pet.app->hitTest.lastMouseLoc, (c.asks ? Point{100 + c.dx, 500 + c.dy} : Point{100, 500}));
  }
}

TEST(HitTestTick, FirstTestWaitsUntilThePointerIsThreePointsFromTheOrigin) {
  Pet pet({Screen{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 900}}});
  pet.tickAt({2, 2});
  EXPECT_THAT(pet.scripts(), IsEmpty());
  pet.tickAt({3, 0});
  EXPECT_EQ(pet.scripts().size(), 1u);
}

TEST(HitTestTick, RestingPointerIsAskedAboutOnce) {
  Pet pet;
  pet.hover({600, 300}, true);
  EXPECT_FALSE(pet.window().ignoresMouseEvents());
  // The pet walks away from the resting pointer: nobody asks, so the window keeps the mouse.
  for (int i = 0; i < 50; ++i) pet.tickAt({600, 300});
  EXPECT_EQ(pet.scripts().size(), 1u);
  EXPECT_FALSE(pet.window().ignoresMouseEvents());
  pet.tickAt({603, 300});
  EXPECT_EQ(pet.scripts().size(), 2u);
}

TEST(HitTestTick, PointerLeavingTheWindowMakesItClickThroughWithoutAsking) {
  Pet pet;
  pet.hover({600, 300}, true);
  ASSERT_FALSE(pet.window().ignoresMouseEvents());
  pet.scripts().clear();
  pet.window().ignoreChanges = 0;

  pet.tickAt({600, 10});  // over the dock, outside the work area
  EXPECT_TRUE(pet.window().ignoresMouseEvents());
  EXPECT_EQ(pet.window().ignoreChanges, 1);
  // Already click-through: nothing is written again.
  pet.tickAt({600, 2});
  pet.tickAt({1440, 500});  // the right edge is outside
  EXPECT_EQ(pet.window().ignoreChanges, 1);
  EXPECT_THAT(pet.scripts(), IsEmpty());
}

TEST(HitTestTick, NoNewTestWhileTheAnswerIsPendingHoweverLong) {
  Pet pet;
  pet.tickAt({100, 500});
  pet.platform.mouse.now = PointerState{{900, 700}, kNone};
  pet.platform.queue.advance(10min);
  EXPECT_EQ(pet.scripts().size(), 1u);
  EXPECT_EQ(pet.platform.mouse.queries, 1);  // ticks end before reading the pointer
  EXPECT_EQ(pet.app->hitTest.lastMouseLoc, (Point{100, 500}));

  pet.webView().answer(nlohmann::json(false));
  EXPECT_FALSE(pet.app->hitTest.hitCheckInFlight);
  pet.tickAt({900, 700});
  EXPECT_THAT(pet.scripts(), ElementsAre(hitTestCall("100.0", "400.0"), hitTestCall("900.0", "200.0")));
}

TEST(HitTestTick, HiddenPetIsLeftAlone) {
  Pet pet;
  pet.hover({600, 300}, true);
  pet.app->isHiddenByUser = true;
  pet.scripts().clear();
  pet.window().ignoreChanges = 0;
  const int queries = pet.platform.mouse.queries;

  pet.tickAt({100, 500});
  pet.tickAt({100, 5});                // outside the window
  pet.tickAt({1500, 500}, kLeftButton);  // a drag
  EXPECT_THAT(pet.scripts(), IsEmpty());
  EXPECT_EQ(pet.platform.mouse.queries, queries);
  EXPECT_EQ(pet.window().ignoreChanges, 0);
  EXPECT_FALSE(pet.window().ignoresMouseEvents());
}

TEST(HitTestTick, ButtonHeldOnThePetDoesNotAsk) {
  Pet pet;
  pet.hover({600, 300}, true);
  pet.tickAt({700, 400}, kLeftButton);
  pet.tickAt({800, 500}, mouse_button::Right);
  EXPECT_EQ(pet.scripts().size(), 1u);
  EXPECT_EQ(pet.app->hitTest.lastMouseLoc, (Point{600, 300}));
  EXPECT_FALSE(pet.window().ignoresMouseEvents());
}

// A file dragged in from another application: the button is held, but the page decides.
TEST(HitTestTick, FileDragFromElsewhereIsAskedAbout) {
  Pet pet;
  ASSERT_TRUE(pet.window().ignoresMouseEvents());
  pet.tickAt({600, 300}, kLeftButton);
  ASSERT_EQ(pet.scripts().size(), 1u);
  pet.webView().answer(nlohmann::json(true));
  EXPECT_FALSE(pet.window().ignoresMouseEvents());  // the drop target now sees the drag

  pet.platform.webView->dragDestination->draggingEntered(DragOffer{"file:///tmp/a.txt", std::nullopt});
  ASSERT_TRUE(pet.app->isFileDragHovering);
  pet.tickAt({650, 300}, kLeftButton);
  ASSERT_EQ(pet.webView().pendingAnswers(), 1u);  // hovering: still the page, not drag follow
  pet.webView().answer(nlohmann::json(false));
  EXPECT_TRUE(pet.window().ignoresMouseEvents());
}

TEST(HitTestAnswer, DecisionTable) {
  struct Case {
    bool buttonHeld;
    bool onPet;
    bool fileDragHovering;
    bool ignoringBefore;
    bool ignoringAfter;
  };
  const Case cases[] = {
      // held, on pet
      {true, true, false, true, false},
      {true, true, true, true, false},
      {true, true, false, false, false},
      {true, true, true, false, false},
      // held, not on pet: only a hovering file drag lets go
      {true, false, true, false, true},
      {true, false, true, true, true},
      {true, false, false, false, false},
      {true, false, false, true, true},
      // nothing held: the answer decides
      {false, true, false, true, false},
      {false, true, true, true, false},
      {false, true, false, false, false},
      {false, true, true, false, false},
      {false, false, false, false, true},
      {false, false, true, false, true},
      {false, false, false, true, true},
      {false, false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "held " << c.buttonHeld << ", on pet " << c.onPet << ", hovering "
                                      << c.fileDragHovering << ", ignoring " << c.ignoringBefore);
    Pet pet;
    pet.tickAt({600, 300});  // nothing held at the question
    ASSERT_EQ(pet.webView().pendingAnswers(), 1u);

    // What changed while the page thought about it.
    pet.window().ignoresMouse = c.ignoringBefore;
    pet.app->isFileDragHovering = c.fileDragHovering;
    pet.platform.mouse.now.pressedButtons = c.buttonHeld ? kLeftButton : kNone;
    pet.webView().answer(nlohmann::json(c.onPet));

    EXPECT_EQ(pet.window().ignoresMouseEvents(), c.ignoringAfter);
    // Written only when it changes.
    EXPECT_EQ(pet.window().ignoreChanges, c.ignoringBefore != c.ignoringAfter ? 1 : 0);
    EXPECT_FALSE(pet.app->hitTest.hitCheckInFlight);
  }
}

TEST(HitTestAnswer, OnlyNonZeroBooleansAndNumbersMeanOnThePet) {
  struct Case {
    ScriptAnswer answer;
    bool onPet;
  };
  const Case cases[] = {
      {nlohmann::json(true), true},
      {nlohmann::json(false), false},
      {nlohmann::json(1), true},
      {nlohmann::json(-1), true},
      {nlohmann::json(0), false},
      {nlohmann::json(0.25), true},
      {nlohmann::json(0.0), false},
      {nlohmann::json(-0.0), false},
      {nlohmann::json(7u), true},
      {nlohmann::json("true"), false},
      {nlohmann::json("1"), false},
      {nlohmann::json(nullptr), false},  // undefined or null
      {nlohmann::json::array({true}), false},
      {nlohmann::json::object({{"hit", true}}), false},
      {std::nullopt, false},  // the evaluation failed or the function threw
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer->dump() : "error");
    EXPECT_EQ(isOnPet(c.answer), c.onPet);

    Pet pet;
    pet.tickAt({600, 300});
    pet.webView().answer(c.answer);
    EXPECT_EQ(pet.window().ignoresMouseEvents(), !c.onPet);
  }
}

TEST(HitTestAnswer, PageWithoutAHitFunctionKeepsTheWindowClickThrough) {
  Pet pet;
  for (double x : {100.0, 200.0, 300.0}) pet.hover({x, 300}, false);
  EXPECT_EQ(pet.scripts().size(), 3u);
  EXPECT_TRUE(pet.window().ignoresMouseEvents());
  EXPECT_EQ(pet.window().ignoreChanges, 0);
}

// --- Drag follow: a button held while the window takes the mouse.

class DragFollow : public ::testing::Test {
 protected:
  // Takes the mouse over the pet on `screen`, then holds the button.
  void grabPetOn(Pet& pet, const Screen& screen) {
    pet.app->moveWindowToScreen(screen, std::nullopt);
    const Rect w = screen.visibleFrame;
    pet.hover({w.x + 100, w.y + 100}, true);
    ASSERT_FALSE(pet.window().ignoresMouseEvents());
    pet.scripts().clear();
    pet.window().frameChanges = 0;
  }
};

TEST_F(DragFollow, TwoScreens) {
  Pet pet({kLeft, kRight});
  grabPetOn(pet, kLeft);

  pet.tickAt({1400, 500}, kLeftButton);  // still inside the window
  pet.tickAt({700, 10}, kLeftButton);    // over its own screen's dock
  EXPECT_EQ(pet.window().frameChanges, 0);

  // Over the right screen's bar, above its work area: y is negative.
  pet.tickAt({1500, 890}, kLeftButton);
  EXPECT_EQ(pet.window().frame(), kRight.visibleFrame);
  EXPECT_THAT(pet.scripts(), ElementsAre("window.__mokuMovedToScreen && window.__mokuMovedToScreen(60.0, -15.0)"));

  pet.tickAt({1500, 860}, kLeftButton);  // now inside the moved window
  EXPECT_EQ(pet.window().frameChanges, 1);
  EXPECT_EQ(pet.scripts().size(), 1u);
  EXPECT_FALSE(pet.window().ignoresMouseEvents());
  EXPECT_EQ(pet.app->hitTest.lastMouseLoc, (Point{100, 125}));  // drag follow leaves it alone
}

TEST_F(DragFollow, ThreeScreensTakeTheFirstInOrderHoldingThePointer) {
  // The right screen mirrors part of the top one: where both hold the pointer, order wins.
  const Screen mirror{4, Rect{0, 900, 1440, 900}, Rect{0, 900, 1440, 860}};
  Pet pet({kLeft, kRight, kTop, mirror});
  grabPetOn(pet, kRight);

  pet.tickAt({200, 1790}, kLeftButton);  // over the top screen's bar
  EXPECT_EQ(pet.window().frame(), kTop.visibleFrame);
  pet.tickAt({2000, 300}, kLeftButton);  // back to the right screen
  EXPECT_EQ(pet.window().frame(), kRight.visibleFrame);
  pet.tickAt({700, 500}, kLeftButton);  // down to the primary one
  EXPECT_EQ(pet.window().frame(), kLeft.visibleFrame);
  EXPECT_THAT(pet.scripts(), ElementsAre("window.__mokuMovedToScreen && window.__mokuMovedToScreen(200.0, -15.0)",
                                         "window.__mokuMovedToScreen && window.__mokuMovedToScreen(560.0, 575.0)",
                                         "window.__mokuMovedToScreen && window.__mokuMovedToScreen(700.0, 400.0)"));
}

TEST_F(DragFollow, PointerBetweenScreensMovesNothing) {
  Pet pet({kLeft, kRight});
  grabPetOn(pet, kLeft);
  pet.tickAt({2000, 50}, kLeftButton);  // below the right screen: no screen holds it
  pet.tickAt({-50, 500}, kLeftButton);
  EXPECT_EQ(pet.window().frameChanges, 0);
  EXPECT_THAT(pet.scripts(), IsEmpty());
}

TEST_F(DragFollow, OneScreenNeverMoves) {
  Pet pet({kLeft});
  grabPetOn(pet, kLeft);
  pet.tickAt({700, 5}, kLeftButton);
  pet.tickAt({2000, 500}, kLeftButton);
  EXPECT_EQ(pet.window().frameChanges, 0);
  EXPECT_THAT(pet.scripts(), IsEmpty());
}

TEST_F(DragFollow, WaitsForAPendingAnswer) {
  Pet pet({kLeft, kRight});
  grabPetOn(pet, kLeft);
  pet.tickAt({400, 400});  // released and moved: a question
  ASSERT_EQ(pet.webView().pendingAnswers(), 1u);
  pet.tickAt({1500, 500}, kLeftButton);
  EXPECT_EQ(pet.window().frameChanges, 0);
  pet.webView().answer(nlohmann::json(true));
  pet.tickAt({1500, 500}, kLeftButton);
  EXPECT_EQ(pet.window().frame(), kRight.visibleFrame);
}

}  // namespace
}  // namespace moku

#include <memory>
#include <utility>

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

// Two screens side by side; the second sits higher and has a 25-point bar on top.
const Screen kLeft{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}};
const Screen kRight{2, Rect{1440, 100, 1280, 800}, Rect{1440, 100, 1280, 775}};

class ScreenPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.screenList.list = {kLeft, kRight};
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();  // no bundle: an empty window
    window().frameChanges = 0;
  }
  testing::FakeWindow& window() { return *platform.window; }
  const std::vector<std::string>& scripts() { return platform.webView->scripts; }

  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

TEST_F(ScreenPlacement, MoveWithPointerTellsThePageWhereThePointerIs) {
  app->moveWindowToScreen(kLeft, Point{700, 500});
  EXPECT_EQ(window().frame(), kLeft.visibleFrame);
  // Pointer over the bar of the right screen: above its work area, so y is negative.
  app->moveWindowToScreen(kRight, Point{1500, 890});
  EXPECT_EQ(window().frame(), kRight.visibleFrame);
  EXPECT_THAT(scripts(), ElementsAre("window.__mokuMovedToScreen && window.__mokuMovedToScreen(700.0, 375.0)",
                                     "window.__mokuMovedToScreen && window.__mokuMovedToScreen(60.0, -15.0)"));
}

TEST_F(ScreenPlacement, MoveWithoutPointerSendsMinusOnes) {
  app->moveWindowToScreen(kRight, std::nullopt);
  EXPECT_EQ(window().frame(), kRight.visibleFrame);
  EXPECT_THAT(scripts(), ElementsAre("window.__mokuMovedToScreen && window.__mokuMovedToScreen(-1, -1)"));
}

TEST_F(ScreenPlacement, MoveToNoScreenDoesNothing) {
  app->moveWindowToScreen(std::nullopt, Point{1, 1});
  EXPECT_EQ(window().frameChanges, 0);
  EXPECT_TRUE(scripts().empty());
}

TEST_F(ScreenPlacement, ChangeRefitsToTheWindowsOwnScreenWithoutTellingThePage) {
  app->moveWindowToScreen(kRight, std::nullopt);
  window().frameChanges = 0;
  platform.webView->scripts.clear();

  // Nothing changed: nothing is set.
  platform.screenList.change();
  EXPECT_EQ(window().frameChanges, 0);

  // The right screen's panel grows.
  platform.screenList.list[1].visibleFrame = Rect{1440, 100, 1280, 740};
  platform.screenList.change();
  EXPECT_EQ(window().frame(), (Rect{1440, 100, 1280, 740}));
  EXPECT_EQ(window().frameChanges, 1);
  EXPECT_TRUE(scripts().empty());
}

TEST_F(ScreenPlacement, WindowOnNoScreenGoesToTheMainScreen) {
  app->moveWindowToScreen(kRight, std::nullopt);
  platform.screenList.list = {kLeft};  // the right monitor is unplugged
  platform.screenList.change();
  EXPECT_EQ(window().frame(), kLeft.visibleFrame);
}

TEST_F(ScreenPlacement, NoScreenAtAllLeavesTheWindow) {
  const Rect before = window().frame();
  platform.screenList.list.clear();
  platform.screenList.change();
  EXPECT_EQ(window().frame(), before);
  EXPECT_EQ(window().frameChanges, 0);
}

TEST_F(ScreenPlacement, WindowScreenIsTheOneHoldingMostOfIt) {
  window().setFrame(Rect{1000, 0, 1000, 500});  // 440 wide on the left, 560 on the right
  EXPECT_EQ(app->windowScreen(), kRight);
  window().setFrame(Rect{1200, 0, 400, 500});
  EXPECT_EQ(app->windowScreen(), kLeft);
  window().setFrame(Rect{5000, 5000, 10, 10});
  EXPECT_EQ(app->windowScreen(), std::nullopt);
}

// --- The window manager's answers

TEST_F(ScreenPlacement, AWindowManagerMovingTheWindowSeesItPutBackWithoutAPageCall) {
  app->moveWindowToScreen(kRight, std::nullopt);
  platform.webView->scripts.clear();
  window().askedFrames.clear();

  // Placed anew on the other monitor, as some window managers do when it is shown again.
  window().placeByWindowManager(kLeft.visibleFrame);
  EXPECT_THAT(window().askedFrames, ElementsAre(kRight.visibleFrame));
  EXPECT_EQ(window().frame(), kRight.visibleFrame);
  // Only partly off its work area: back as well.
  window().placeByWindowManager(Rect{1440, 125, 1280, 750});
  EXPECT_EQ(window().frame(), kRight.visibleFrame);
  EXPECT_THAT(scripts(), IsEmpty());
}

TEST_F(ScreenPlacement, AWindowManagerThatInsistsKeepsItsWayAndTheShellFollowsIt) {
  // It answers every request with a frame of its own on the left monitor.
  const Rect insisted{0, 25, 1440, 850};
  window().windowManager = [&](const Rect&) { return std::optional(insisted); };
  app->moveWindowToScreen(kRight, std::nullopt);
  platform.queue.runPosted();
  // The move, then three tries to put it back, then no more.
  EXPECT_EQ(window().askedFrames.size(), 1u + AppDelegate::kFrameCorrections);
  EXPECT_EQ(window().frame(), insisted);

  // The shell's decisions start from where the window really is: the page is asked in
  // coordinates of the frame the window manager chose...
  platform.mouse.now = PointerState{Point{100, 775}, 0};
  platform.queue.advance(HitTest::kInterval);
  EXPECT_EQ(scripts().back(), page_call::hitTest(100, 100));
  // ...and switching screens goes on from the monitor holding it.
  EXPECT_EQ(app->windowScreen(), kLeft);

  // A placement the shell chooses later gets its tries again.
  window().askedFrames.clear();
  app->moveWindowToScreen(kRight, std::nullopt);
  platform.queue.runPosted();
  EXPECT_EQ(window().askedFrames.size(), 1u + AppDelegate::kFrameCorrections);
}

TEST_F(ScreenPlacement, AWindowManagerThatGrantsAndThenMovesAgainCannotLoop) {
  // It grants each request and then moves the window away again, for ever.
  window().windowManager = [&](const Rect& asked) {
    platform.queue.post([&] { window().placeByWindowManager(kLeft.visibleFrame); });
    return std::optional(asked);
  };
  app->moveWindowToScreen(kRight, std::nullopt);
  platform.queue.runPosted();
  EXPECT_EQ(window().askedFrames.size(), 1u + AppDelegate::kFrameCorrections);
}

TEST_F(ScreenPlacement, APutBackGoesToTheWorkAreaOfItsMonitorInTheCurrentLayout) {
  app->moveWindowToScreen(kRight, std::nullopt);
  // The right monitor becomes the primary one: global coordinates now start at its
  // bottom-left corner, and the window's frame is read in them.
  Screen right = kRight, left = kLeft;
  right.frame = Rect{0, 0, 1280, 800};
  right.visibleFrame = Rect{0, 0, 1280, 775};
  left.frame = Rect{-1440, -100, 1440, 900};
  left.visibleFrame = Rect{-1440, -100, 1440, 875};
  platform.screenList.list = {right, left};
  window().placeByWindowManager(right.visibleFrame);
  window().askedFrames.clear();
  platform.screenList.change();
  // The window is where it belongs: nothing to do.
  EXPECT_THAT(window().askedFrames, IsEmpty());
  EXPECT_EQ(app->windowScreen(), right);

  window().placeByWindowManager(left.visibleFrame);
  EXPECT_THAT(window().askedFrames, ElementsAre(right.visibleFrame));
}

TEST_F(ScreenPlacement, AScreenChangeKeepsTheWindowOnItsMonitorWhereverTheWindowManagerShovedIt) {
  // The left monitor shrinks; the window manager shoves the window, now too big for it,
  // mostly onto the right one before the shell hears of the change.
  Screen left = kLeft;
  left.frame = Rect{0, 300, 1024, 600};
  left.visibleFrame = Rect{0, 300, 1024, 575};
  platform.screenList.list = {left, kRight};
  const auto notice = std::exchange(window().frameObserver, nullptr);  // still on its way
  window().placeByWindowManager(Rect{1000, 0, 1440, 875});
  ASSERT_EQ(app->windowScreen(), kRight);
  platform.screenList.change();
  EXPECT_EQ(window().frame(), left.visibleFrame);
  notice();
  EXPECT_EQ(window().frame(), left.visibleFrame);
}

TEST_F(ScreenPlacement, AMoveOffAMonitorThatIsGoneIsLeftToTheScreenChange) {
  app->moveWindowToScreen(kRight, std::nullopt);
  platform.screenList.list = {kLeft};  // unplugged; the change notice comes after
  window().askedFrames.clear();
  window().placeByWindowManager(Rect{0, 0, 1280, 775});
  EXPECT_THAT(window().askedFrames, IsEmpty());
  platform.screenList.change();
  EXPECT_THAT(window().askedFrames, ElementsAre(kLeft.visibleFrame));
}

}  // namespace
}  // namespace moku

#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "fake_platform.h"

namespace moku {
namespace {

using ::testing::ElementsAre;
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

}  // namespace
}  // namespace moku

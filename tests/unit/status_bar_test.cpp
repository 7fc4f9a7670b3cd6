/*
 * Checks the tray item and its menu through the real app delegate on a fake platform. A test
 * launches the app, picks menu entries by position or title, and then reads three records: the
 * platform log for the order of window and dialog calls, the scripts sent to the page, and the
 * window's state. The last group opens the menu or a dialog and advances a fake clock, to show
 * that the timers are held meanwhile and run again afterwards.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "fake_platform.h"
#include "temp_folder.h"

namespace moku {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakePlatform;
using testing::TempFolder;

// Three screens side by side: the second starts at x = 1440 and the third at 1440 + 1280 = 2720.
// Their visible frames all differ, so the window's frame alone tells which screen it is on.
const Screen kFirst{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}};
const Screen kSecond{2, Rect{1440, 0, 1280, 800}, Rect{1440, 0, 1280, 775}};
const Screen kThird{3, Rect{2720, 0, 1920, 1080}, Rect{2720, 0, 1920, 1050}};

std::string trayCall(const std::string& word) {
  return "window.__mokuOnTrayAction && window.__mokuOnTrayAction('" + word + "')";
}

// Yields one more part than there are separators, empty parts included: "a。" split at "。" gives
// "a" and "". The separator must not be empty, or the loop would never advance.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Sets up an installed bundle with a tray image and one screen. Tests that need other screens or
// files change them before calling launch().
class StatusMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.write("Moku.app/Info.json", R"({"identifier": "com.brindlewood.mokupet", "version": "1.3.0"})");
    temp.write("Moku.app/Resources/web/index.html", "<html></html>");
    temp.write("Moku.app/Resources/web/assets/tray.png", "\x89PNG\r\n\x1a\n");
    platform.app.executable = temp.path() / "Moku.app/bin/moku";
    platform.app.home = temp.path() / "home";
    platform.screenList.list = {kFirst};
  }

  // May be called repeatedly in one test; the new delegate is built before the old one is
  // released. Log and window counters are reset so that they record only what the test does next.
  void launch() {
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
    platform.log.clear();
    window().ignoreChanges = 0;
    window().frameChanges = 0;
  }

  testing::FakeStatusItem& item() { return *platform.statusItem; }
  testing::FakeWindow& window() { return *platform.window; }
  std::vector<std::string>& scripts() { return platform.webView->scripts; }

  TempFolder temp;
  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

TEST_F(StatusMenu, TwelvePositionsInOrder) {
  launch();
  struct Row {
    std::string title;
    bool separator;
    std::string key;
    // No value means that the entry has no check mark at all; false means that it has one that is
    // off.
    std::optional<bool> checkMark;
  };
  const Row expected[] = {
      {"隐藏Moku", false, "", std::nullopt},
      {"召唤回底边中央", false, "", std::nullopt},
      {"切换显示屏", false, "", std::nullopt},
      {"", true, "", std::nullopt},
      {"衣橱换装", false, "", std::nullopt},
      {"工作助手与每日战报", false, "", std::nullopt},
      {"设置", false, "", std::nullopt},
      {"开机自动启动", false, "", false},
      {"", true, "", std::nullopt},
      {"关于Moku", false, "", std::nullopt},
      {"", true, "", std::nullopt},
      {"退出Moku", false, "q", std::nullopt},
  };
  const auto& menu = item().menu;
  // Stops the test on a wrong count, since the loop below indexes both lists by the same number.
  ASSERT_EQ(menu.size(), std::size(expected));
  for (std::size_t i = 0; i < menu.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(menu[i].title, expected[i].title);
    EXPECT_EQ(menu[i].separator, expected[i].separator);
    EXPECT_EQ(menu[i].keyEquivalent, expected[i].key);
    EXPECT_EQ(menu[i].checkMark, expected[i].checkMark);
    // A separator carries no command, and every other entry must have one.
    EXPECT_EQ(menu[i].command.empty(), expected[i].separator);
  }
  // Position 0 is the entry whose title changes between hide and show; other tests rely on it
  // through choose(0).
  EXPECT_EQ(app->statusBar.toggleVisibilityItem, 0u);
}

TEST_F(StatusMenu, TrayImageAtEighteenPointsWithToolTip) {
  launch();
  EXPECT_EQ(item().image, temp.path() / "Moku.app/Resources/web/assets/tray.png");
  EXPECT_EQ(item().imageWidth, 18);
  EXPECT_EQ(item().imageHeight, 18);
  EXPECT_EQ(item().title, std::nullopt);
  EXPECT_EQ(item().toolTip, "Moku Moku · Brindlewood");
}

// The second round removes the whole Resources folder, so the fallback must cope with a missing
// folder as well as a missing file. The menu stays complete in both.
TEST_F(StatusMenu, WithoutTheImageTheItemShowsItsName) {
  for (const char* removed : {"Moku.app/Resources/web/assets/tray.png", "Moku.app/Resources"}) {
    SCOPED_TRACE(removed);
    std::filesystem::remove_all(temp.path() / removed);
    launch();
    EXPECT_EQ(item().image, std::nullopt);
    EXPECT_EQ(item().title, "Moku");
    EXPECT_EQ(item().toolTip, "Moku Moku · Brindlewood");
    EXPECT_EQ(item().menu.size(), 12u);
  }
}

// Hiding and showing from the menu touches only the window's visibility. It neither activates the
// app nor changes mouse handling, and the page is not told.
TEST_F(StatusMenu, HideAndShowAlternate) {
  launch();
  const bool ignoringBefore = window().ignoresMouseEvents();

  item().choose(0);
  EXPECT_TRUE(app->isHiddenByUser);
  EXPECT_FALSE(window().visible);
  EXPECT_EQ(item().menu[0].title, "显示Moku");

  item().choose(0);
  EXPECT_FALSE(app->isHiddenByUser);
  EXPECT_TRUE(window().visible);
  EXPECT_FALSE(window().key);  // shown without taking focus
  EXPECT_EQ(item().menu[0].title, "隐藏Moku");

  item().choose(0);
  EXPECT_EQ(item().menu[0].title, "显示Moku");
  EXPECT_THAT(platform.log, ElementsAre("window.orderOut", "window.orderFrontRegardless", "window.orderOut"));
  EXPECT_EQ(window().ignoresMouseEvents(), ignoringBefore);
  EXPECT_EQ(window().ignoreChanges, 0);
  EXPECT_THAT(scripts(), IsEmpty());
}

TEST_F(StatusMenu, ShownAgainTheWindowReturnsToItsScreenWhereverTheWindowManagerHadPutIt) {
  platform.screenList.list = {kFirst, kSecond};
  launch();
  item().choose("切换显示屏");
  ASSERT_EQ(window().frame(), kSecond.visibleFrame);
  // A window manager that had its way: it moved the window back each time it was put back.
  for (int i = 0; i <= AppDelegate::kFrameCorrections; ++i) window().placeByWindowManager(kFirst.visibleFrame);
  ASSERT_EQ(window().frame(), kFirst.visibleFrame);

  item().choose(0);  // hidden
  item().choose(0);  // and shown: on its own screen again, before it is mapped
  EXPECT_EQ(window().frame(), kSecond.visibleFrame);
  // Placed anew on mapping: put back again.
  window().askedFrames.clear();
  // Showing the window has renewed the allowance, as this placement is answered with a correction
  // again.
  window().placeByWindowManager(kFirst.visibleFrame);
  EXPECT_THAT(window().askedFrames, ElementsAre(kSecond.visibleFrame));
}

// Each entry first shows the pet and takes focus, then sends its word to the page. Starting hidden
// makes the showing visible in the log.
TEST_F(StatusMenu, TrayActionsShowThePetAndTellThePage) {
  const std::pair<std::string, std::string> cases[] = {
      {"召唤回底边中央", "reset-pos"},
      {"衣橱换装", "open-wardrobe"},
      {"工作助手与每日战报", "open-assistant"},
      {"设置", "open-settings"},
  };
  for (const auto& [title, word] : cases) {
    SCOPED_TRACE(title);
    launch();
    item().choose(0);  // hidden first
    // Drops the entry that hiding made, so the log below holds the chosen action alone.
    platform.log.clear();

    item().choose(title);
    EXPECT_THAT(platform.log, ElementsAre("window.orderFrontRegardless", "window.setIgnoresMouseEvents false",
                                          "activateIgnoringOtherApps", "window.makeKeyAndOrderFront"));
    EXPECT_THAT(scripts(), ElementsAre(trayCall(word)));
    EXPECT_FALSE(app->isHiddenByUser);
    EXPECT_TRUE(window().visible);
    EXPECT_TRUE(window().key);
    EXPECT_FALSE(window().ignoresMouseEvents());
    EXPECT_EQ(item().menu[0].title, "隐藏Moku");
  }
}

TEST_F(StatusMenu, SwitchScreenGoesRoundInOrder) {
  platform.screenList.list = {kFirst, kSecond, kThird};
  launch();
  // Starts from the last screen, so the very first switch already has to wrap round to the first
  // one.
  app->moveWindowToScreen(kThird, std::nullopt);
  // Leaves only the calls made by the four switches to be counted.
  scripts().clear();

  const Screen expectedOrder[] = {kFirst, kSecond, kThird, kFirst};
  for (const auto& expected : expectedOrder) {
    item().choose("切换显示屏");
    EXPECT_EQ(window().frame(), expected.visibleFrame);
  }
  EXPECT_EQ(scripts().size(), 4u);
  for (const auto& script : scripts()) {
    EXPECT_EQ(script, "window.__mokuMovedToScreen && window.__mokuMovedToScreen(-1, -1)");
  }
}

TEST_F(StatusMenu, SwitchScreenFromAScreenNotInTheList) {
  struct Case {
    std::optional<std::size_t> mainScreen;
    Screen expected;
  };
  // The window overlaps no listed screen; the main screen stands in for its own, and with
  // none the round starts again at the first.
  const Case cases[] = {{std::nullopt, kFirst}, {1, kThird}, {2, kFirst}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mainScreen ? static_cast<int>(*c.mainScreen) : -1);
    platform.screenList.list = {kFirst, kSecond, kThird};
    launch();
    // Covers x from -5000 to -4200 and y from -5000 to -4400, far from every listed screen.
    window().setFrame(Rect{-5000, -5000, 800, 600});  // a monitor that was unplugged
    platform.screenList.mainIndex = c.mainScreen;
    item().choose("切换显示屏");
    EXPECT_EQ(window().frame(), c.expected.visibleFrame);
  }
}

// Unlike the tray actions, a switch brings the window forward without activating the app or making
// the window key.
TEST_F(StatusMenu, SwitchScreenShowsAHiddenPetFirstWithoutActivating) {
  platform.screenList.list = {kFirst, kSecond};
  launch();
  item().choose(0);
  platform.log.clear();

  item().choose("切换显示屏");
  EXPECT_FALSE(app->isHiddenByUser);
  EXPECT_EQ(item().menu[0].title, "隐藏Moku");
  EXPECT_THAT(platform.log, ElementsAre("window.orderFrontRegardless"));
  EXPECT_EQ(window().frame(), kSecond.visibleFrame);
  EXPECT_THAT(scripts(), ElementsAre("window.__mokuMovedToScreen && window.__mokuMovedToScreen(-1, -1)"));
}

// With nowhere to go the window does not move, and the entry acts like the other tray actions: it
// shows the pet, takes focus and tells the page.
TEST_F(StatusMenu, SwitchScreenWithOneScreenOrNoneIsATrayAction) {
  for (const auto& screens : {std::vector<Screen>{kFirst}, std::vector<Screen>{}}) {
    SCOPED_TRACE(screens.size());
    platform.screenList.list = screens;
    launch();
    item().choose(0);  // hidden
    platform.log.clear();
    scripts().clear();

    item().choose("切换显示屏");
    EXPECT_EQ(window().frameChanges, 0);
    EXPECT_THAT(scripts(), ElementsAre(trayCall("single-screen")));
    EXPECT_THAT(platform.log, ElementsAre("window.orderFrontRegardless", "window.setIgnoresMouseEvents false",
                                          "activateIgnoringOtherApps", "window.makeKeyAndOrderFront"));
    EXPECT_FALSE(app->isHiddenByUser);
  }
}

TEST_F(StatusMenu, AboutActivatesThenShowsOneDialogWithOneButton) {
  launch();
  item().choose("关于Moku");
  // The app is activated before the dialog opens, because the dialog blocks until it is closed and
  // nothing after it would run in time.
  EXPECT_THAT(platform.log, ElementsAre("activateIgnoringOtherApps", "dialogs.runModal Moku Moku v1.3.0 · Brindlewood"));
  ASSERT_EQ(platform.alerts.shown.size(), 1u);
  const auto& about = platform.alerts.shown[0];
  EXPECT_EQ(about.message, "Moku Moku v1.3.0 · Brindlewood");
  EXPECT_THAT(about.buttons, ElementsAre("好耶"));

  // A dedication of one sentence, then a motto of three phrases.
  const auto paragraphs = split(about.informativeText, "\n\n");
  ASSERT_EQ(paragraphs.size(), 2u);
  const auto& dedication = paragraphs[0];
  EXPECT_EQ(dedication.find('\n'), std::string::npos);
  // One full stop at the very end splits the text into the sentence and an empty rest, hence two
  // parts.
  EXPECT_EQ(split(dedication, "。").size(), 2u);  // one full stop, at the end
  EXPECT_TRUE(dedication.ends_with("。"));
  const auto phrases = split(paragraphs[1], " · ");
  ASSERT_EQ(phrases.size(), 3u);
  for (const auto& phrase : phrases) {
    EXPECT_FALSE(phrase.empty());
    EXPECT_EQ(phrase.find_first_of(" \n"), std::string::npos);
  }

  // Closing it changes nothing else.
  EXPECT_THAT(scripts(), IsEmpty());
  EXPECT_FALSE(app->isHiddenByUser);
  EXPECT_EQ(window().ignoreChanges, 0);
}

TEST_F(StatusMenu, QuitEndsTheApplication) {
  launch();
  item().choose("退出Moku");
  EXPECT_EQ(platform.app.terminations, 1);
}

// --- Timers stay quiet while the menu is open or a dialog runs.

class HeldTimers : public StatusMenu {
 protected:
  void SetUp() override {
    StatusMenu::SetUp();
    launch();
    // The pointer sits over the window, so any hit-test tick asks the page.
    platform.mouse.now = PointerState{{700, 400}, 0};
  }
  // Counts every script the page got, so it equals the hit tests only while nothing else talks to
  // the page.
  std::size_t hitTests() const { return platform.webView->scripts.size(); }
};

TEST_F(HeldTimers, WhileTheAboutDialogRuns) {
  // Called while the modal dialog is up, the only moment at which the hold can be observed from
  // inside.
  platform.alerts.whileOpen = [&](const MessageDialog&) {
    EXPECT_EQ(platform.queue.holds, 1);
    platform.queue.advance(5s);
    EXPECT_EQ(hitTests(), 0u);
    return std::optional<std::size_t>(0);
  };
  item().choose("关于Moku");
  EXPECT_EQ(platform.alerts.shown.size(), 1u);
  EXPECT_EQ(platform.queue.holds, 0);
  // One interval after the release gives exactly one hit test: the ticks missed in the five
  // seconds are not made up.
  platform.queue.advance(HitTest::kInterval);
  EXPECT_EQ(hitTests(), 1u);
}

TEST_F(HeldTimers, BetweenTheMenusOpeningAndClosing) {
  item().open();
  platform.queue.advance(5s);
  EXPECT_EQ(hitTests(), 0u);
  // The second notice must not add a second hold, because only one close follows and the timers
  // would then stay stopped.
  item().open();  // a repeated notice
  item().close();
  EXPECT_EQ(platform.queue.holds, 0);
  platform.queue.advance(HitTest::kInterval);
  EXPECT_EQ(hitTests(), 1u);
}

// A close without an open, or a second close, must not take the count below zero, which would
// upset the next hold.
TEST_F(HeldTimers, AStrayCloseReleasesNothing) {
  item().close();
  EXPECT_EQ(platform.queue.holds, 0);
  item().open();
  item().close();
  item().close();
  EXPECT_EQ(platform.queue.holds, 0);
}

// The two holds overlap: the menu takes one, the dialog another, and the menu gives its own back
// while the dialog is still open. The dialog's hold has to keep the timers still until it returns.
TEST_F(HeldTimers, AboutChosenFromTheOpenMenu) {
  platform.alerts.whileOpen = [&](const MessageDialog&) {
    item().close();  // the menu goes while the dialog is still up
    platform.queue.advance(1s);
    EXPECT_EQ(hitTests(), 0u);
    return std::optional<std::size_t>();
  };
  item().open();
  item().choose("关于Moku");
  EXPECT_EQ(platform.queue.holds, 0);
  platform.queue.advance(HitTest::kInterval);
  EXPECT_EQ(hitTests(), 1u);
}

}  // namespace
}  // namespace moku

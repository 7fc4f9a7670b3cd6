/*
 * Drives the pet's window perch through an AppDelegate built on a fake platform: a scan walks the
 * window list on a worker, the result goes back to the main thread, and the page receives the
 * frontmost usable window as a script call. The tests set the window list, switch the perch on,
 * let the worker and then the main queue run, and compare the scripts recorded by the fake web
 * view. Nothing happens until a test moves the fake clock or runs the queues, so each can stop
 * between the start of a scan and its result. The in-flight flag, the last key and the timer are
 * the state that most timing tests probe.
 */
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

// The primary screen with a 25-point bar along its top and nothing else reserved.
const Screen kMenuBarScreen{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}};
// Differs from the 4242 used below as the pet's own process, so windows built with it are not
// passed over as the pet's.
constexpr std::int64_t kOtherApp = 777;

// Sets layer, visibility and process to values that qualify, leaving the name and the size to
// decide. A case can then spoil one field and know what caused the outcome.
WindowInfo window(std::string owner, Rect frame, std::int64_t pid = kOtherApp) {
  WindowInfo w;
  w.ownerProcess = pid;
  w.ownerName = std::move(owner);
  w.layer = WindowLayer::Normal;
  w.onScreen = true;
  w.frame = frame;
  return w;
}

// The numbers are text because the comparison is with the exact script, which carries one decimal.
// The name goes in as given, so a test whose name needs escaping has to pass it already escaped.
std::string report(const std::string& name, const char* x, const char* y, const char* w, const char* h) {
  return "window.__mokuOnActiveWindow && window.__mokuOnActiveWindow({appName:'" + name + "',x:" + x + ",y:" + y +
         ",width:" + w + ",height:" + h + "})";
}

// A launched pet over the fakes; its process is FakeApplication::pid.
struct Pet {
  // The screens are in place before the delegate is built and launched, so the launch already sees
  // them. The perch stays off until a test asks for it.
  explicit Pet(std::vector<Screen> screens = {kMenuBarScreen}) {
    platform.screenList.list = std::move(screens);
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
  }

  void perch(bool on) { app->setWindowPerchEnabled(on); }
  // Lets the scan that is waiting on the worker run, and its result reach the main thread.
  void scan() {
    // The worker goes first because its run is what posts the result. The other way round, the
    // result would still be waiting when this returns.
    platform.pool.runAll();
    platform.queue.runPosted();
  }
  // One timer period, with the scan it starts.
  void tick() {
    // Exactly one interval, so the perch timer fires once. If an earlier scan is still out, that
    // firing starts no second one and scan() finishes the earlier one.
    platform.queue.advance(WindowPerch::kInterval);
    scan();
  }
  // This is a toggle: a second call shows the pet again.
  void hideFromTray() { app->statusBar.toggleVisibility(); }

  // The page calls made about windows, in order.
  std::vector<std::string> reports() const {
    // Picks out the scripts that name the window callback, so other scripts run in the page do not
    // upset the counts.
    std::vector<std::string> out;
    for (const auto& s : platform.webView->scripts) {
      if (s.find("__mokuOnActiveWindow") != std::string::npos) out.push_back(s);
    }
    return out;
  }
  // A reference into the fake, so tests can replace the windows between ticks. Order matters: the
  // front window comes first.
  std::vector<WindowInfo>& windows() { return platform.windows.windows; }

  // Declared before app because the delegate is built on it. Members are destroyed in reverse
  // order, so this struct lets go of the delegate while the platform still exists.
  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

// The work area ends 875 points up a screen 900 high, so 25 points are reserved at the top and y
// becomes 200 - 25 = 175. Nothing is reserved on the left, so x stays 100.
TEST(WindowPerch, ReportsTheFrontmostWindowFromTheWorkAreasTopLeft) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.perch(true);
  pet.scan();
  EXPECT_THAT(pet.reports(), ElementsAre(report("Files", "100.0", "175.0", "800.0", "600.0")));
}

// Only the left and top insets shift the origin. In the first case the left inset is 48 and the
// top one 900 - 870 = 30, giving 100 - 48 = 52 and 200 - 30 = 170. In the second the work area
// still reaches the top, 40 + 860 = 900, so the frame passes unchanged.
TEST(WindowPerch, SubtractsTheInsetsOfTheWorkArea) {
  struct Case {
    Screen screen;
    std::string expected;
  };
  const Case cases[] = {
      // A panel on the left and a bar on top.
      {Screen{1, Rect{0, 0, 1440, 900}, Rect{48, 0, 1392, 870}}, report("Files", "52.0", "170.0", "800.0", "600.0")},
      // A dock at the bottom only: nothing to subtract.
      {Screen{1, Rect{0, 0, 1440, 900}, Rect{0, 40, 1440, 860}}, report("Files", "100.0", "200.0", "800.0", "600.0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Pet pet({c.screen});
    pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
    pet.perch(true);
    pet.scan();
    EXPECT_THAT(pet.reports(), ElementsAre(c.expected));
  }
}

// Frames come from the window list in points from the primary screen's top-left corner;
// the page gets them from the corner of the work area the pet covers, on any monitor.
TEST(WindowPerch, FramesAreFromTheWorkAreaOfThePetsOwnScreen) {
  // The primary with a 25-point bar; a taller screen to its right, top edges 100 points
  // apart (its top lies 100 points above the primary's), with a 40-point dock on its left.
  const Screen primary{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}};
  // Screens count y upwards from the primary's bottom edge, while window frames count downwards
  // from its top. This screen's top is at -100 + 1100 = 1000, against 900 for the primary, so in
  // window coordinates it lies at y = -100.
  const Screen right{2, Rect{1440, -100, 1280, 1100}, Rect{1480, -100, 1240, 1100}};
  // One on the left of the primary, its top level with the primary's, bar included.
  const Screen left{3, Rect{-1280, 100, 1280, 800}, Rect{-1280, 100, 1280, 775}};
  struct Case {
    const char* name;
    Screen home;
    Rect frame;  // as the window list has it
    std::string expected;
  };
  // On the right screen the corner is (1480, -100), so a frame at (1600, 50) becomes (120, 150),
  // and the primary's window at (100, 200) becomes (-1380, 300). On the left screen the corner is
  // (-1280, 25), so (-1180, 200) becomes (100, 175).
  const Case cases[] = {
      {"the primary", primary, Rect{100, 200, 800, 600}, report("Files", "100.0", "175.0", "800.0", "600.0")},
      {"the right screen", right, Rect{1600, 50, 800, 600}, report("Files", "120.0", "150.0", "800.0", "600.0")},
      {"the left screen", left, Rect{-1180, 200, 800, 600}, report("Files", "100.0", "175.0", "800.0", "600.0")},
      // Another screen's window is reported all the same, from the pet's corner.
      {"the primary's window seen from the right screen", right, Rect{100, 200, 800, 600},
       report("Files", "-1380.0", "300.0", "800.0", "600.0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pet pet({primary, right, left});
    // The move comes before the perch is switched on, so the first scan already measures from the
    // home screen and there is just one report to compare.
    pet.app->moveWindowToScreen(c.home, std::nullopt);
    pet.windows() = {window("Files", c.frame)};
    pet.perch(true);
    pet.scan();
    EXPECT_THAT(pet.reports(), ElementsAre(c.expected));
  }
}

// The window stays put and the pet moves, yet a new report is due because the origin changed. The
// right screen's corner is (1440, 900 - 800) in window coordinates, so (1600, 200) becomes (160,
// 100).
TEST(WindowPerch, FollowsThePetToAnotherScreen) {
  const Screen primary{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}};
  const Screen right{2, Rect{1440, 0, 1280, 800}, Rect{1440, 0, 1280, 800}};
  Pet pet({primary, right});
  pet.windows() = {window("Files", Rect{1600, 200, 800, 500})};
  pet.perch(true);
  pet.scan();
  pet.app->moveWindowToScreen(right, std::nullopt);
  pet.tick();
  EXPECT_THAT(pet.reports(), ElementsAre(report("Files", "1600.0", "175.0", "800.0", "500.0"),
                                         report("Files", "160.0", "100.0", "800.0", "500.0")));
}

// Each case puts an unsuitable window in front of a good one. Expecting the back window shows both
// that the front one was refused and that the scan went on instead of giving up.
TEST(WindowPerch, PassesOverWindowsThePetCannotSitOn) {
  auto sized = [](double w, double h) { return window("Front", Rect{0, 0, w, h}); };
  // Starts from a 900x700 window that would qualify and changes one property, so the refusal can
  // be put down to that property.
  auto with = [](auto change) {
    auto w = window("Front", Rect{0, 30, 900, 700});
    change(w);
    return w;
  };
  struct Case {
    const char* why;
    WindowInfo front;
  };
  // Both limits are exclusive and are tested apart: 260x181 fails on the width alone, 261x180 on
  // the height alone.
  const Case cases[] = {
      {"small", sized(200, 400)},
      {"exactly 260 wide", sized(260, 181)},
      {"exactly 180 high", sized(261, 180)},
      {"own process", with([](WindowInfo& w) { w.ownerProcess = 4242; })},
      {"named Moku", with([](WindowInfo& w) { w.ownerName = "Moku"; })},
      {"named Window Server", with([](WindowInfo& w) { w.ownerName = "Window Server"; })},
      {"named Dock", with([](WindowInfo& w) { w.ownerName = "Dock"; })},
      {"no name", with([](WindowInfo& w) { w.ownerName.clear(); })},
      {"a dock", with([](WindowInfo& w) { w.layer = WindowLayer::Dock; })},
      {"the desktop", with([](WindowInfo& w) { w.layer = WindowLayer::Desktop; })},
      {"a floating palette", with([](WindowInfo& w) { w.layer = WindowLayer::Floating; })},
      {"a menu", with([](WindowInfo& w) { w.layer = WindowLayer::Menu; })},
      {"a tooltip", with([](WindowInfo& w) { w.layer = WindowLayer::Tooltip; })},
      {"a notification", with([](WindowInfo& w) { w.layer = WindowLayer::Notification; })},
      {"a splash screen", with([](WindowInfo& w) { w.layer = WindowLayer::Splash; })},
      {"an unmanaged popup", with([](WindowInfo& w) { w.layer = WindowLayer::Popup; })},
      {"not shown", with([](WindowInfo& w) { w.onScreen = false; })},
      {"gone before measured", with([](WindowInfo& w) { w.frame.reset(); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Pet pet;
    pet.windows() = {c.front, window("Back", Rect{100, 200, 1000, 700})};
    pet.perch(true);
    pet.scan();
    EXPECT_THAT(pet.reports(), ElementsAre(report("Back", "100.0", "175.0", "1000.0", "700.0")));
  }
}

// The other side of the limits: 260.5x180.5 is enough, so sizes are compared before any rounding.
// Excluded names must match as a whole and in case, and a process of 0 is not mistaken for the
// pet's own.
TEST(WindowPerch, JustLargeEnoughWindowsAndNamesLikeTheExcludedOnesCount) {
  const WindowInfo cases[] = {
      window("Front", Rect{0, 25, 260.5, 180.5}),
      window("moku", Rect{0, 25, 800, 600}),
      window("Docker", Rect{0, 25, 800, 600}),
      window("Front", Rect{0, 25, 800, 600}, 0),  // a window that names no process
  };
  for (const auto& front : cases) {
    SCOPED_TRACE(front.ownerName);
    Pet pet;
    pet.windows() = {front, window("Back", Rect{100, 200, 1000, 700})};
    pet.perch(true);
    pet.scan();
    ASSERT_EQ(pet.reports().size(), 1u);
    EXPECT_THAT(pet.reports()[0], ::testing::HasSubstr("appName:'" + front.ownerName + "'"));
  }
}

// Two visits: the small window is refused, the first good one ends the walk, and the one behind it
// is never looked at.
TEST(WindowPerch, TheScanStopsAtTheFirstWindowThatQualifies) {
  Pet pet;
  pet.windows() = {window("Small", Rect{0, 0, 100, 100}), window("First", Rect{0, 25, 800, 600}),
                   window("Second", Rect{0, 25, 800, 600})};
  pet.perch(true);
  pet.scan();
  EXPECT_EQ(pet.platform.windows.visited, 2u);
}

TEST(WindowPerch, ReportsAgainOnlyWhenTheNameOrTheFrameInWholePointsChanges) {
  struct Step {
    WindowInfo front;
    bool reported;
  };
  // The steps build on each other, since all share one pet and its last key. In the third, 100.3,
  // 200.4, 800.2 and 599.6 round to 100, 200, 800 and 600, the same key as the first, so nothing
  // is sent.
  const Step steps[] = {
      {window("Files", Rect{100, 200, 800, 600}), true},
      {window("Files", Rect{100.3, 200, 800, 600}), false},
      {window("Files", Rect{100.3, 200.4, 800.2, 599.6}), false},
      {window("Files", Rect{102, 200, 800, 600}), true},
      {window("Files", Rect{102, 200, 801, 600}), true},
      {window("Editor", Rect{102, 200, 801, 600}), true},
      {window("Editor", Rect{102, 200, 801, 600}), false},
  };
  Pet pet;
  // Switched on with no windows yet. That first scan is still waiting on the worker, so the first
  // tick below runs it after the list has been filled.
  pet.perch(true);
  std::size_t expected = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(perchKey({step.front.ownerName, step.front.frame->x, step.front.frame->y, step.front.frame->width,
                           step.front.frame->height}));
    pet.windows() = {step.front};
    pet.tick();
    if (step.reported) ++expected;
    EXPECT_EQ(pet.reports().size(), expected);
  }
  EXPECT_EQ(pet.reports().back(), report("Editor", "102.0", "175.0", "801.0", "600.0"));
}

// Rounding goes to the nearest whole number, with halves going to the even one: -24.6 gives -25,
// 800.5 gives 800 and 599.5 gives 600. The name is not escaped here, as the key is for comparing
// and not for the page.
TEST(WindowPerch, TheKeyHoldsTheNameAsItIsAndWholePoints) {
  EXPECT_EQ(perchKey({"O'Neil's \\ app", 100.3, -24.6, 800.5, 599.5}), "O'Neil's \\ app|100|-25|800|600");
}

// The page call puts the name between single quotes, so a single quote or backslash in it needs a
// backslash in front, or it would end or alter the string. Double quotes can stay as they are.
TEST(WindowPerch, NamesArriveEscapedInThePage) {
  Pet pet;
  pet.windows() = {window("O'Neil's \\ \"Notes\"", Rect{100, 200, 800, 600})};
  pet.perch(true);
  pet.scan();
  EXPECT_THAT(pet.reports(), ElementsAre(report("O\\'Neil\\'s \\\\ \"Notes\"", "100.0", "175.0", "800.0", "600.0")));
}

TEST(WindowPerch, PollsAtOnceThenEvery50Milliseconds) {
  Pet pet;
  // Counted beforehand because the launch starts timers of its own, such as the one that samples
  // typing.
  const auto timersBefore = pet.platform.queue.liveTimers();
  pet.perch(true);
  EXPECT_EQ(pet.platform.pool.pending(), 1u);
  EXPECT_EQ(pet.platform.queue.liveTimers(), timersBefore + 1);
  pet.scan();
  EXPECT_EQ(pet.platform.windows.walks, 1u);
  // One walk from switching on plus one for each of 20 ticks makes 21.
  for (int i = 0; i < 20; ++i) pet.tick();
  EXPECT_EQ(pet.platform.windows.walks, 21u);
}

// The flag is raised when a scan is queued and lowered on the main thread once its result is
// handled. Ticks in between start nothing, so a slow worker cannot pile up scans.
TEST(WindowPerch, AtMostOneScanRunsAtATime) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.perch(true);
  pet.platform.queue.advance(500ms);  // ten ticks while the worker is busy
  EXPECT_EQ(pet.platform.pool.pending(), 1u);
  EXPECT_TRUE(pet.app->windowPerch.perchPollInFlight);

  pet.platform.pool.runAll();
  EXPECT_TRUE(pet.app->windowPerch.perchPollInFlight);  // until the result is on the main thread
  pet.platform.queue.runPosted();
  EXPECT_FALSE(pet.app->windowPerch.perchPollInFlight);
  EXPECT_EQ(pet.reports().size(), 1u);

  // With the flag down again, the very next tick queues a new scan.
  pet.platform.queue.advance(WindowPerch::kInterval);
  EXPECT_EQ(pet.platform.pool.pending(), 1u);
}

// A scan that finds nothing must still lower the in-flight flag, or polling would stop for good.
// It also leaves the last key alone.
TEST(WindowPerch, NothingIsSentWhenNoWindowQualifies) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.perch(true);
  pet.scan();
  pet.windows() = {window("Tiny", Rect{100, 200, 100, 100})};
  pet.tick();
  pet.windows().clear();
  pet.tick();
  EXPECT_EQ(pet.reports().size(), 1u);
  EXPECT_FALSE(pet.app->windowPerch.perchPollInFlight);
  // The last report stays the last key: the same window back is not news.
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.tick();
  EXPECT_EQ(pet.reports().size(), 1u);
}

TEST(WindowPerch, SwitchingOffStopsTheTimerAndDropsALateResult) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  const auto timersBefore = pet.platform.queue.liveTimers();
  pet.perch(true);
  // Cancels the timer, but the scan already queued cannot be called back. It still walks the list
  // once; its result is then dropped and the flag lowered.
  pet.perch(false);
  EXPECT_EQ(pet.platform.queue.liveTimers(), timersBefore);
  EXPECT_EQ(pet.app->windowPerch.perchTimer, nullptr);
  pet.scan();  // the scan started before the switch comes back now
  EXPECT_THAT(pet.reports(), IsEmpty());
  EXPECT_FALSE(pet.app->windowPerch.perchPollInFlight);
  pet.platform.queue.advance(1s);
  EXPECT_EQ(pet.platform.pool.pending(), 0u);
  EXPECT_EQ(pet.platform.windows.walks, 1u);
}

// Switching off clears the last key, so the unchanged window counts as news once the perch is on
// again.
TEST(WindowPerch, SwitchingOffAndOnReportsTheSameWindowAgain) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.perch(true);
  pet.scan();
  pet.perch(false);
  EXPECT_EQ(pet.app->windowPerch.lastPerchKey, "");
  pet.perch(true);
  pet.scan();
  EXPECT_THAT(pet.reports(), ElementsAre(report("Files", "100.0", "175.0", "800.0", "600.0"),
                                         report("Files", "100.0", "175.0", "800.0", "600.0")));
  // Switching on twice in a row also starts afresh, with one timer.
  const auto timers = pet.platform.queue.liveTimers();
  // Replaces the running timer instead of adding a second, and clears the key, which is why the
  // same window is reported a third time.
  pet.perch(true);
  pet.scan();
  EXPECT_EQ(pet.reports().size(), 3u);
  EXPECT_EQ(pet.platform.queue.liveTimers(), timers);
}

// The in-flight flag outlives the off and on, so switching on queues no second scan. The perch is
// on again when the first scan comes back, so its result is used.
TEST(WindowPerch, SwitchingOnWhileAScanIsRunningWaitsForIt) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.perch(true);
  pet.perch(false);
  pet.perch(true);  // the first scan is still out
  EXPECT_EQ(pet.platform.pool.pending(), 1u);
  pet.scan();
  EXPECT_EQ(pet.reports().size(), 1u);
  pet.tick();
  EXPECT_EQ(pet.platform.windows.walks, 2u);
}

// Hiding is checked at both ends: a result that arrives while hidden is discarded, and ticks start
// no scans. Once shown, one tick is enough without switching the perch on again.
TEST(WindowPerch, QuietWhileThePetIsHidden) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.perch(true);
  pet.hideFromTray();
  pet.scan();  // a scan started before the hiding: its result is dropped
  EXPECT_THAT(pet.reports(), IsEmpty());

  pet.windows() = {window("Files", Rect{300, 200, 800, 600})};
  for (int i = 0; i < 10; ++i) pet.tick();
  EXPECT_EQ(pet.platform.windows.walks, 1u);  // no scans at all
  EXPECT_THAT(pet.reports(), IsEmpty());

  pet.hideFromTray();  // shown again
  pet.tick();
  EXPECT_THAT(pet.reports(), ElementsAre(report("Files", "300.0", "175.0", "800.0", "600.0")));
}

// Unlike switching off, hiding keeps the last key, so an unmoved window is not sent again when the
// pet returns.
TEST(WindowPerch, HidingDoesNotForgetTheLastReport) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.perch(true);
  pet.scan();
  pet.hideFromTray();
  pet.tick();
  pet.hideFromTray();
  pet.tick();
  EXPECT_EQ(pet.reports().size(), 1u);
}

// The screens vanish after the launch. Four ticks pass without a scan, and the flag must stay
// down, or later ticks would take a scan to be running.
TEST(WindowPerch, NoScanWithoutAScreen) {
  Pet pet;
  pet.platform.screenList.list.clear();
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.perch(true);
  pet.platform.queue.advance(200ms);
  EXPECT_EQ(pet.platform.pool.pending(), 0u);
  EXPECT_FALSE(pet.app->windowPerch.perchPollInFlight);
}

TEST(WindowPerch, AScanOutlivingTheControllerDoesNothing) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.perch(true);
  // Lets go of the controller while its scan is still queued. The walk still takes place, but its
  // result has to cope with finding no controller.
  pet.app.reset();
  pet.platform.pool.runAll();
  pet.platform.queue.runPosted();
  EXPECT_EQ(pet.platform.windows.walks, 1u);
}

// A second is twenty intervals, so a perch that started itself would show up here as a pending
// scan.
TEST(WindowPerch, OffAtLaunch) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.platform.queue.advance(1s);
  EXPECT_FALSE(pet.app->windowPerch.perchEnabled);
  EXPECT_EQ(pet.platform.pool.pending(), 0u);
  EXPECT_EQ(pet.platform.windows.walks, 0u);
}

// The page's message has the same effect as setWindowPerchEnabled: true starts a scan at once,
// false removes the timer.
TEST(WindowPerch, ThePageSwitchesItWithItsMessage) {
  Pet pet;
  pet.windows() = {window("Files", Rect{100, 200, 800, 600})};
  pet.app->userContentController({{"type", "setWindowPerch"}, {"value", true}});
  pet.scan();
  EXPECT_EQ(pet.reports().size(), 1u);
  pet.app->userContentController({{"type", "setWindowPerch"}, {"value", false}});
  EXPECT_FALSE(pet.app->windowPerch.perchEnabled);
  EXPECT_EQ(pet.app->windowPerch.perchTimer, nullptr);
}

}  // namespace
}  // namespace moku

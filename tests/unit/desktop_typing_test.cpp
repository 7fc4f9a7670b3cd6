/*
 * Checks how typing is noticed from samples of the time since the last key press. The monitor
 * samples once at launch and then on a 200 ms timer, and calls the page when a sample is short and
 * below the previous one. The tests move a fake clock and press fake keys, then count the page
 * calls, so the order of presses and ticks is exact.
 */
#include <chrono>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "fake_platform.h"

namespace moku {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;

// Compared with whole scripts, so it must match the page call character for character.
const std::string kGlobalKey = "window.__mokuOnGlobalKey && window.__mokuOnGlobalKey()";

struct Pet {
  Pet() {
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
  }

  int notices() const {
    return static_cast<int>(std::count(platform.webView->scripts.begin(), platform.webView->scripts.end(), kGlobalKey));
  }
  // Moves the clock to `t` after launch.
  void until(std::chrono::milliseconds t) { platform.queue.advance(t - platform.queue.now); }
  // The clock moves first because a press takes effect at the current time.
  void pressAt(std::chrono::milliseconds t) {
    until(t);
    platform.keys.press();
  }

  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

// The fake starts out as if the last key were an hour ago, so the sample taken at launch cannot
// pass for typing.
TEST(TypingMonitor, StartsAtLaunchWithTheCurrentSample) {
  Pet pet;
  EXPECT_THAT(pet.platform.log, ::testing::Contains("scheduleRepeating 200ms"));
  EXPECT_EQ(pet.platform.keys.queries, 1);
  EXPECT_DOUBLE_EQ(pet.app->typingMonitor.lastKeySecs, 3600.0);
  EXPECT_NE(pet.app->typingMonitor.typingTimer, nullptr);
}

TEST(TypingMonitor, NoTypingNoNotice) {
  Pet pet;
  pet.until(2s);
  EXPECT_EQ(pet.notices(), 0);
  EXPECT_EQ(pet.platform.keys.queries, 11);  // the start, then five samples a second
  EXPECT_DOUBLE_EQ(pet.app->typingMonitor.lastKeySecs, 3602.0);
}

// The tick at 1200 ms reads 0.15 s, short and far below the sample before it. The one at 1400 ms
// reads 0.35 s, which is larger, so the same press is not announced twice.
TEST(TypingMonitor, OneKeyGivesOneNoticeAtTheNextTick) {
  Pet pet;
  pet.pressAt(1050ms);
  pet.until(1199ms);
  EXPECT_EQ(pet.notices(), 0);
  pet.until(1200ms);
  EXPECT_EQ(pet.notices(), 1);
  pet.until(5s);
  EXPECT_EQ(pet.notices(), 1);
}

// Five ticks a second cap the notices. With a press every 70 ms the first second's ticks read 60,
// 50, 40, 30 and 20 ms, each below the last, which reaches the cap.
TEST(TypingMonitor, ContinuousTypingGivesAtMostFiveNoticesASecond) {
  for (auto every : {10ms, 30ms, 70ms, 110ms, 190ms}) {
    SCOPED_TRACE(every.count());
    Pet pet;
    int total = 0;
    for (int second = 1; second <= 4; ++second) {
      const int before = pet.notices();
      for (auto t = pet.platform.queue.now + every; t <= std::chrono::seconds(second); t += every) pet.pressAt(t);
      // Runs the clock to the end of the second, so its last tick is counted in this second and
      // not the next.
      pet.until(std::chrono::seconds(second));
      EXPECT_LE(pet.notices() - before, 5);
      total = pet.notices();
    }
    // Evenly spaced presses often look alike at two ticks in a row; such ticks stay quiet.
    EXPECT_GT(total, 0);
  }
}

TEST(TypingMonitor, APressThatIsNotRecentAtTheNextSampleIsMissed) {
  Pet pet;
  pet.pressAt(300ms);
  pet.platform.queue.holdTimers();  // the main thread is busy through the tick at 400 ms
  pet.until(500ms);
  pet.platform.queue.releaseTimers();
  pet.until(600ms);
  EXPECT_DOUBLE_EQ(pet.app->typingMonitor.lastKeySecs, 0.3);
  EXPECT_EQ(pet.notices(), 0);
}

TEST(TypingMonitor, QuietWhileThePetIsHidden) {
  Pet pet;
  pet.app->statusBar.toggleVisibility();
  const int queries = pet.platform.keys.queries;
  for (auto t = 50ms; t <= 2s; t += 50ms) pet.pressAt(t);
  pet.until(2s);
  EXPECT_EQ(pet.notices(), 0);
  EXPECT_EQ(pet.platform.keys.queries, queries);  // no samples at all

  pet.app->statusBar.toggleVisibility();  // shown again
  pet.pressAt(2100ms);
  pet.until(2200ms);
  EXPECT_EQ(pet.notices(), 1);
}

// Three conditions hold together: above zero, below 0.25 and strictly below the previous sample.
// An equal sample does not count.
TEST(TypingMonitor, ANewPressNeedsAShortRecentSampleBelowThePreviousOne) {
  struct Case {
    double now, previous;
    bool noticed;
  };
  const Case cases[] = {
      {0.1, 3600, true},    {0.2499, 0.3, true},  {0.1, 0.1001, true},
      {0.25, 3600, false},  {0.3, 3600, false},   {0.0, 3600, false},
      {-0.1, 3600, false},  {0.1, 0.1, false},    {0.1, 0.05, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.now << " after " << c.previous);
    EXPECT_EQ(isNewKeyPress(c.now, c.previous), c.noticed);
  }
}

TEST(TypingMonitor, ASampleAfterTheControllerIsGoneDoesNothing) {
  Pet pet;
  // The five ticks of the second that follows must take no samples.
  pet.app.reset();
  const int queries = pet.platform.keys.queries;
  pet.platform.keys.press();
  pet.until(1s);
  EXPECT_EQ(pet.platform.keys.queries, queries);
}

}  // namespace
}  // namespace moku

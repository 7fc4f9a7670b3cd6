#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/readers/server_time.h"

namespace moku {
namespace {

using namespace std::chrono_literals;
using Duration = ServerTimeline::Duration;

// The steady clock stands at 5000 s when the server's clock shows 1000 ms.
constexpr Duration kBase = 5000s;
constexpr std::uint32_t kServerBase = 1000;

TEST(ServerTimeline, APressReadLateKeepsItsOwnMoment) {
  struct Case {
    const char* name;
    std::uint32_t stamp;  // the press, server milliseconds
    Duration readAt;
    Duration expected;
  };
  const Case cases[] = {
      {"read at once", kServerBase + 200, kBase + 200ms, kBase + 200ms},
      {"read 0.3 s late, after a busy main loop", kServerBase + 200, kBase + 500ms, kBase + 200ms},
      {"read a little late", kServerBase + 200, kBase + 203ms, kBase + 200ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerTimeline timeline;
    timeline.anchor(kServerBase, kBase);
    EXPECT_EQ(timeline.happenedAt(c.stamp, c.readAt), c.expected);
  }
}

TEST(ServerTimeline, NeverLaterThanItsReading) {
  ServerTimeline timeline;
  timeline.anchor(kServerBase, kBase + 50ms);  // the anchor's reply was slow to come
  EXPECT_EQ(timeline.happenedAt(kServerBase + 100, kBase + 100ms), kBase + 100ms);
  // The prompt reading taught the better offset.
  EXPECT_EQ(timeline.happenedAt(kServerBase + 200, kBase + 600ms), kBase + 200ms);
}

TEST(ServerTimeline, WithoutAnAnchorTheFirstPressIsPlacedWhenRead) {
  ServerTimeline timeline;
  EXPECT_EQ(timeline.happenedAt(7, kBase), kBase);
  EXPECT_EQ(timeline.happenedAt(107, kBase + 400ms), kBase + 100ms);
}

TEST(ServerTimeline, TheServersClockWrapsAround) {
  ServerTimeline timeline;
  timeline.anchor(0xFFFFFF00u, kBase);                              // 256 ms before the wrap
  EXPECT_EQ(timeline.happenedAt(0x00000010u, kBase + 300ms), kBase + 272ms);  // 16 ms after it
  EXPECT_EQ(timeline.happenedAt(0xFFFFFFF0u, kBase + 300ms), kBase + 240ms);  // one that came out of order
}

TEST(ServerTimeline, ANewAnchorReplacesTheOffset) {
  ServerTimeline timeline;
  timeline.anchor(kServerBase, kBase);
  timeline.anchor(kServerBase + 10, kBase + 1s);  // as if the server's clock had stood still
  EXPECT_EQ(timeline.happenedAt(kServerBase + 20, kBase + 2s), kBase + 1s + 10ms);
}

}  // namespace
}  // namespace moku

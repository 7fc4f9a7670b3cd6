#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace moku {

// Places the X server's event times on this process's steady clock. The server stamps
// each event with its own time in milliseconds, 32 bits wide (it wraps after 49.7 days);
// the two clocks run at the same rate, but where the server's starts is unknown. Every
// time stamp read is one the server made at or before the moment it was read, so the
// smallest difference seen between a reading and the stamp it read is the closest to the
// true offset: a stamp read late (the main loop was busy) keeps its own, earlier moment.
class ServerTimeline {
 public:
  using Duration = std::chrono::nanoseconds;  // a moment on the steady clock

  // A stamp read at `readAt`, which the server made just before (a reply to a request,
  // or an event read as soon as it came): it fixes the offset, also when it is larger
  // than the one seen so far, as after the server was restarted.
  void anchor(std::uint32_t serverTime, Duration readAt);

  // When the event stamped `serverTime`, read at `readAt`, happened on the steady clock:
  // never later than its reading.
  Duration happenedAt(std::uint32_t serverTime, Duration readAt);

 private:
  // The stamp in milliseconds on a line that does not wrap, near the previous one.
  std::int64_t unwrapped(std::uint32_t serverTime);

  std::optional<std::int64_t> lastServerMs_;
  std::optional<Duration> offset_;  // steady time minus server time
};

}  // namespace moku

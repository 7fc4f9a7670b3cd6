/*
 * Widens 32-bit server stamps to 64 bits and adds the offset to steady time. anchor() and
 * happenedAt() both advance the same last stamp, so calls should follow reading order.
 */
#include "platform/readers/server_time.h"

#include <algorithm>

namespace moku {

std::int64_t ServerTimeline::unwrapped(std::uint32_t serverTime) {
  if (!lastServerMs_) {
    lastServerMs_ = serverTime;
  } else {
    // Stamps may arrive a little out of order: the nearer of forwards and backwards.
    const auto step = static_cast<std::int32_t>(serverTime - static_cast<std::uint32_t>(*lastServerMs_));
    // The signed step carries over the wrap: after 4294967290, stamp 4 gives step 10 and so
    // 4294967300.
    lastServerMs_ = *lastServerMs_ + step;
  }
  return *lastServerMs_;
}

void ServerTimeline::anchor(std::uint32_t serverTime, Duration readAt) {
  offset_ = readAt - std::chrono::milliseconds(unwrapped(serverTime));
}

ServerTimeline::Duration ServerTimeline::happenedAt(std::uint32_t serverTime, Duration readAt) {
  const Duration stamp = std::chrono::milliseconds(unwrapped(serverTime));
  const Duration offset = readAt - stamp;
  // With an offset of 100 ms, stamp 50 read at 170 suggests 120; the smaller 100 stays, and the
  // event is placed at 150.
  if (!offset_ || offset < *offset_) offset_ = offset;
  return std::min(readAt, stamp + *offset_);
}

}  // namespace moku

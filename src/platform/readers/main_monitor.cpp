/*
 * Picks the main monitor's index: a valid `primary` wins, otherwise the frame whose corner is
 * nearest the origin.
 */
#include "platform/readers/main_monitor.h"

namespace moku {

std::optional<std::size_t> mainMonitor(const std::vector<Rect>& frames, std::optional<std::size_t> primary) {
  if (primary && *primary < frames.size()) return primary;
  std::optional<std::size_t> nearest;
  double nearestDistance = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Squared distances order like real ones, so no root is needed. Corners at (1920, 0) and (0,
    // 0) give 3686400 and 0: index 1 wins.
    const double distance = frames[i].x * frames[i].x + frames[i].y * frames[i].y;
    if (!nearest || distance < nearestDistance) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  return nearest;
}

}  // namespace moku

/*
 * Measures the area two rectangles share, 0 when they only touch.
 */
#include "platform/geometry.h"

#include <algorithm>

namespace moku {

double Rect::intersectionArea(const Rect& other) const {
  const double w = std::min(maxX(), other.maxX()) - std::max(x, other.x);
  const double h = std::min(maxY(), other.maxY()) - std::max(y, other.y);
  // Both spans are tested because rectangles apart on both axes give two negatives, whose product
  // would be positive.
  return (w > 0 && h > 0) ? w * h : 0;
}

}  // namespace moku

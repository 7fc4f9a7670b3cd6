#pragma once

#include "platform/geometry.h"

namespace moku {

// Desktops such as X11 lay monitors out with the origin at the top-left of the whole
// screen and y growing downwards; the logic works in global coordinates with the origin at
// the bottom-left of the primary monitor and y growing upwards. Both are in points.
class DesktopLayout {
 public:
  // `primary`: the primary monitor in desktop coordinates.
  explicit DesktopLayout(const Rect& primary) : bottom_(primary.y + primary.height), left_(primary.x) {}

  Rect toGlobal(const Rect& desktop) const {
    return {desktop.x - left_, bottom_ - desktop.y - desktop.height, desktop.width, desktop.height};
  }
  Rect toDesktop(const Rect& global) const {
    return {global.x + left_, bottom_ - global.y - global.height, global.width, global.height};
  }
  Point toGlobal(Point desktop) const { return {desktop.x - left_, bottom_ - desktop.y}; }

 private:
  double bottom_;
  double left_;
};

}  // namespace moku

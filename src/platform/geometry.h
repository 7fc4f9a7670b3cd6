#pragma once

namespace moku {

// Global screen coordinates are points with the origin at the bottom-left corner of the
// primary screen and y growing upwards; page coordinates start at the window's top-left
// corner with y growing downwards.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }

  // Half-open on the far edges, so adjacent screens never both hold a point.
  bool contains(Point p) const { return x <= p.x && p.x < maxX() && y <= p.y && p.y < maxY(); }

  double intersectionArea(const Rect& other) const;
};

}  // namespace moku

/*
 * Computes the part of a monitor that panels leave free. strutFromCardinals turns a window's raw
 * property values into bands in points, workAreaBesideStruts cuts those bands from a monitor, and
 * narrowedWorkArea intersects the result with the area the desktop reports.
 */
#include "platform/readers/struts.h"

#include <algorithm>

namespace moku {

namespace {

Rect fromEdges(double left, double top, double right, double bottom) { return {left, top, right - left, bottom - top}; }

}  // namespace

std::optional<Strut> strutFromCardinals(std::span<const long> values, double rootWidth, double rootHeight,
                                        double scale) {
  if (values.size() != 12 && values.size() != 4) return std::nullopt;
  std::vector<double> v(values.begin(), values.end());
  if (v.size() == 4) {
    // The added values are zero, so each band starts at 0; only the last row or column has to be
    // set.
    v.resize(12);
    v[5] = v[7] = rootHeight - 1;
    v[9] = v[11] = rootWidth - 1;
  }
  const auto band = [&](int thickness, int start) {
    // Ends are inclusive, so the edge after the last pixel is what gets scaled: at scale 2, last
    // row 2159 becomes 2160 / 2 - 1 = 1079.
    return Strut::Band{v[thickness] / scale, v[start] / scale, (v[start + 1] + 1) / scale - 1};
  };
  return Strut{band(0, 4), band(1, 6), band(2, 8), band(3, 10)};
}

Rect workAreaBesideStruts(const Rect& monitor, const std::vector<Strut>& struts, const Rect& desktop) {
  double left = monitor.x, top = monitor.y, right = monitor.maxX(), bottom = monitor.maxY();
  auto cut = [&](const Strut::Band& band, const Rect& area, auto apply) {
    if (band.thickness <= 0 || area.intersectionArea(monitor) <= 0) return;
    double l = left, t = top, r = right, b = bottom;
    apply(area, l, t, r, b);
    // The cut is tried on copies and kept only if something remains. With two monitors 1920 wide
    // side by side, a left band 1980 thick would push the first one's left edge past its right
    // edge, so it is ignored there; on the second it moves the left edge from 1920 to 1980.
    if (r > l && b > t) left = l, top = t, right = r, bottom = b;
  };
  for (const auto& strut : struts) {
    const auto& [leftBand, rightBand, topBand, bottomBand] = strut;
    // Bands become rectangles measured from the desktop's edge, not the monitor's; the + 1 counts
    // the inclusive last row.
    cut(leftBand, Rect{desktop.x, leftBand.start, leftBand.thickness, leftBand.end - leftBand.start + 1},
        [](const Rect& a, double& l, double&, double&, double&) { l = std::max(l, a.maxX()); });
    cut(rightBand,
        Rect{desktop.maxX() - rightBand.thickness, rightBand.start, rightBand.thickness, rightBand.end - rightBand.start + 1},
        [](const Rect& a, double&, double&, double& r, double&) { r = std::min(r, a.x); });
    cut(topBand, Rect{topBand.start, desktop.y, topBand.end - topBand.start + 1, topBand.thickness},
        [](const Rect& a, double&, double& t, double&, double&) { t = std::max(t, a.maxY()); });
    cut(bottomBand,
        Rect{bottomBand.start, desktop.maxY() - bottomBand.thickness, bottomBand.end - bottomBand.start + 1,
             bottomBand.thickness},
        [](const Rect& a, double&, double&, double&, double& b) { b = std::min(b, a.y); });
  }
  return fromEdges(left, top, right, bottom);
}

Rect narrowedWorkArea(const Rect& monitor, const Rect& reported, const std::vector<Strut>& struts,
                      const Rect& desktop) {
  const Rect beside = workAreaBesideStruts(monitor, struts, desktop);
  const double left = std::max(reported.x, beside.x), top = std::max(reported.y, beside.y);
  const double right = std::min(reported.maxX(), beside.maxX()), bottom = std::min(reported.maxY(), beside.maxY());
  // Touching edges count as sharing nothing, so an empty rectangle is not returned in place of the
  // report.
  return right > left && bottom > top ? fromEdges(left, top, right, bottom) : reported;
}

}  // namespace moku

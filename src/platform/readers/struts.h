#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/geometry.h"

namespace moku {

// Space a panel or dock keeps free for itself along the edges of the whole desktop, as
// X11 desktops publish it (a partial strut): desktop coordinates, origin top-left, y down.
// Each band is its thickness from the desktop's edge and the first and last row or column
// it spans, both included.
struct Strut {
  struct Band {
    double thickness = 0;
    double start = 0;
    double end = 0;
  };
  Band left, right, top, bottom;
};

// A panel's strut as an X11 window publishes it, in device pixels: the twelve cardinals of
// _NET_WM_STRUT_PARTIAL (left, right, top, bottom thickness, then each band's first and last
// row or column), or the four thicknesses of the older _NET_WM_STRUT, whose bands span the
// whole edges of a root window of `rootWidth` by `rootHeight`. Points are `scale` device pixels. None for
// any other number of values.
std::optional<Strut> strutFromCardinals(std::span<const long> values, double rootWidth, double rootHeight,
                                        double scale);

// What is left of `monitor` once every band of `struts` that reaches into it is cut away
// from the side it is attached to. `desktop` is the whole screen the bands count from. A
// band that would leave nothing of the monitor is one for another monitor and is ignored.
Rect workAreaBesideStruts(const Rect& monitor, const std::vector<Strut>& struts, const Rect& desktop);

// The work area the desktop reports for `monitor` (`reported`), which may leave out panels
// on monitors it keeps no work area for, narrowed by the bands of `struts` that reach into
// the monitor. The report alone when the two share nothing.
Rect narrowedWorkArea(const Rect& monitor, const Rect& reported, const std::vector<Strut>& struts,
                      const Rect& desktop);

}  // namespace moku

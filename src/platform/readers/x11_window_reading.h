#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/geometry.h"
#include "platform/window_list.h"

namespace moku {

// The atoms a window's reading compares against, as the X server numbered them.
struct X11WindowAtoms {
  std::uint32_t stateHidden = 0;
  std::uint32_t stateSticky = 0;
  std::uint32_t stateAbove = 0;
  std::uint32_t stateBelow = 0;
  // The window types known, each with the layer it stands for.
  std::vector<std::pair<std::uint32_t, WindowLayer>> types;
};

// What the X server answered about one top-level window, as it answered: property values
// may have any length and any values. A part is absent when its request failed (the
// window vanished meanwhile) or the property is not set.
struct X11WindowProperties {
  struct Attributes {
    bool viewable = false;
    bool overrideRedirect = false;
  };
  // The window's inside: its origin in the root window (inside its border), its size and
  // the border's width, in device pixels.
  struct Geometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t border = 0;
  };

  std::optional<Attributes> attributes;
  std::optional<Geometry> geometry;
  std::vector<std::uint32_t> types;             // _NET_WM_WINDOW_TYPE
  std::vector<std::uint32_t> states;            // _NET_WM_STATE
  std::optional<std::uint32_t> desktop;         // _NET_WM_DESKTOP
  std::optional<std::uint32_t> currentDesktop;  // the root's _NET_CURRENT_DESKTOP
  std::optional<std::uint32_t> pid;             // _NET_WM_PID
  std::optional<std::string> wmClass;           // WM_CLASS, its bytes
  std::vector<std::uint32_t> frameExtents;      // _NET_FRAME_EXTENTS: left, right, top, bottom
  // _GTK_FRAME_EXTENTS: the invisible margins (shadows) a window that draws its own title
  // bar keeps around itself, in the same order.
  std::vector<std::uint32_t> gtkFrameExtents;
};

// How the root window's device pixels become the window list's points.
struct X11Placement {
  Point origin;  // the primary monitor's top-left corner in the root window, in points
  double scale = 1;  // device pixels per point
};

// The window as the window list describes it, its frame in points from the primary
// monitor's top-left corner: the whole frame wherever it is, also where it reaches past
// the monitors' edges.
WindowInfo describeX11Window(const X11WindowProperties& window, const X11WindowAtoms& atoms,
                             const X11Placement& placement);

// The window as it is seen, in root pixels: with the frame the window manager drew around
// it, without the invisible margins the window keeps inside itself. The window's own
// geometry counts as far as the X protocol can carry it (16-bit coordinates and sizes);
// extents of another length than four, frame extents no X window could hold (a side or the
// framed size beyond 65535 pixels) and margins that would leave no window are ignored, so
// a frame is never empty while the window has a size.
std::optional<Rect> x11WindowFrame(const std::optional<X11WindowProperties::Geometry>& geometry,
                                   const std::vector<std::uint32_t>& frameExtents,
                                   const std::vector<std::uint32_t>& gtkFrameExtents);

// The class part of WM_CLASS (instance name, zero byte, class name, zero byte) as UTF-8;
// empty when the value holds no class. The property is Latin-1 by convention, yet many
// programs write UTF-8 there: a name that is valid UTF-8 is taken as it is, any other is
// read as Latin-1.
std::string x11ClassName(std::string_view wmClass);

// `bytes` read as Latin-1, in UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

}  // namespace moku

/*
 * Checks how the raw properties of an X11 window, once fetched, become a WindowInfo: its frame in
 * points, layer, visibility, process and class name. No X server is needed, since the tests fill
 * in X11WindowProperties as plain data. Most tests start from the well-formed window that
 * ordinary() returns, overwrite one or two properties, pass it with the atom table to
 * describeX11Window and compare one field of the result. The frame arithmetic and the decoding of
 * the class name are also tested through x11WindowFrame and x11ClassName, with extreme and
 * malformed values.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/readers/x11_window_reading.h"

namespace moku {
namespace {

using namespace std::string_literals;

// Atom numbers as a server might hand them out.
constexpr std::uint32_t kHidden = 301, kSticky = 302, kAbove = 303, kBelow = 304, kNormal = 310, kDialog = 311,
                        kDock = 312, kMenu = 313;

// The primary monitor at the root's corner, one pixel a point.
const X11Placement kOneMonitor{{0, 0}, 1};

// An X server numbers its atoms at run time, so the reader is handed this table instead of
// comparing with constants. A number that is not in it, such as the 999 in some cases below, acts
// as a type or state the reader does not know.
X11WindowAtoms atoms() {
  X11WindowAtoms a;
  a.stateHidden = kHidden;
  a.stateSticky = kSticky;
  a.stateAbove = kAbove;
  a.stateBelow = kBelow;
  a.types = {{kNormal, WindowLayer::Normal}, {kDialog, WindowLayer::Normal}, {kDock, WindowLayer::Dock},
             {kMenu, WindowLayer::Menu}};
  return a;
}

// A mapped 800x600 window of a process 42 at (100, 200) on the first workspace, framed by
// a window manager that drew a 24-pixel title bar and 1-pixel borders.
X11WindowProperties ordinary() {
  X11WindowProperties w;
  // Viewable and not override-redirect. Without the first the window would not count as on screen;
  // the second tells a popup from an ordinary window when no type is given.
  w.attributes = X11WindowProperties::Attributes{true, false};
  w.geometry = X11WindowProperties::Geometry{100, 200, 800, 600, 0};
  w.types = {kNormal};
  w.desktop = 0;
  w.currentDesktop = 0;
  w.pid = 42;
  // The s suffix keeps the zero bytes. A plain literal converted to a string would end at the
  // first one and lose the class, "Gedit".
  w.wmClass = "gedit\0Gedit\0"s;
  // Left, right, top, bottom: the order of _NET_FRAME_EXTENTS, not that of CSS or of a rectangle.
  w.frameExtents = {1, 1, 24, 1};
  return w;
}

TEST(X11WindowReading, AnOrdinaryWindowWithItsFrame) {
  const WindowInfo info = describeX11Window(ordinary(), atoms(), kOneMonitor);
  EXPECT_EQ(info.ownerProcess, 42);
  EXPECT_EQ(info.ownerName, "Gedit");
  EXPECT_EQ(info.layer, WindowLayer::Normal);
  EXPECT_TRUE(info.onScreen);
  // The extents are added around the geometry: x is 100 - 1, y is 200 - 24, the width 800 + 1 + 1
  // and the height 600 + 24 + 1.
  EXPECT_EQ(info.frame, (Rect{99, 176, 802, 625}));
}

// The placement holds the primary monitor's corner in the root window and the device pixels per
// point. A corner at 1280 moves x from 99 to -1181, so negative coordinates are normal. A scale of
// 2 halves all four numbers, with fractions kept: 99 becomes 49.5 and 625 becomes 312.5. A scale
// of 0 must never be divided by.
TEST(X11WindowReading, TheWholeFrameInPointsFromThePrimaryMonitor) {
  struct Case {
    const char* name;
    X11WindowProperties::Geometry geometry;
    X11Placement placement;
    Rect expected;
  };
  const X11WindowProperties::Geometry at100x200{100, 200, 800, 600, 0};
  const Case cases[] = {
      {"primary at the root's corner", at100x200, kOneMonitor, Rect{99, 176, 802, 625}},
      {"primary to the right of another monitor", at100x200, {{1280, 0}, 1}, Rect{99 - 1280, 176, 802, 625}},
      {"two device pixels a point", at100x200, {{0, 0}, 2}, Rect{49.5, 88, 401, 312.5}},
      {"a scale that makes no sense counts as one", at100x200, {{0, 0}, 0}, Rect{99, 176, 802, 625}},
      // Past the edges of a 1920x1080 screen the frame is still the whole window: the
      // page decides what to make of the part it cannot see.
      {"reaching past the right and bottom edges", {1500, 700, 800, 600, 0}, kOneMonitor, Rect{1499, 676, 802, 625}},
      {"reaching past the left and top edges", {-300, -10, 800, 600, 0}, kOneMonitor, Rect{-301, -34, 802, 625}},
      {"beside the screen altogether", {2500, 0, 800, 600, 0}, kOneMonitor, Rect{2499, -24, 802, 625}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = ordinary();
    // The frame extents stay those of ordinary(), so each expected frame starts 1 pixel left of
    // this geometry and 24 above it, before placement and scale are applied.
    w.geometry = c.geometry;
    EXPECT_EQ(describeX11Window(w, atoms(), c.placement).frame, c.expected);
  }
}

// The border and the frame extents grow the rectangle outwards, while the GTK margins shrink it;
// both lists run left, right, top, bottom. With margins inside a frame, x is 100 + 10 - 2 = 108, y
// is 100 + 10 - 20 = 90, the width 400 - 20 + 4 = 384 and the height 300 - 20 + 22 = 302.
TEST(X11WindowReading, FrameFromGeometryBorderAndExtents) {
  using Geometry = X11WindowProperties::Geometry;
  using Extents = std::vector<std::uint32_t>;
  struct Case {
    const char* name;
    // Empty when the window has gone; extents alone then give no frame.
    std::optional<Geometry> geometry;
    Extents extents;
    Extents gtkExtents;
    std::optional<Rect> expected;
  };
  // The sums need more than 32 bits: with top and bottom both 0xFFFFFFFF, 100 + top + bottom would
  // wrap to 98 and pass for a small height. The limit is exact, as 100 + 65435 = 65535 is kept and
  // one pixel more drops the extents. A geometry out of range is clamped instead of dropped: x
  // 40000 becomes 32767 and the width 70000 becomes 65535.
  const Case cases[] = {
      {"no window manager, no border", Geometry{10, 20, 300, 200, 0}, {}, {}, Rect{10, 20, 300, 200}},
      {"the border is outside the origin", Geometry{10, 20, 300, 200, 2}, {}, {}, Rect{8, 18, 304, 204}},
      {"frame extents", Geometry{10, 30, 300, 200, 0}, {4, 6, 25, 5}, {}, Rect{6, 5, 310, 230}},
      {"extents of the wrong length are ignored", Geometry{10, 30, 300, 200, 0}, {4, 6, 25}, {1, 2, 3, 4, 5},
       Rect{10, 30, 300, 200}},
      // A window that draws its own title bar, as GTK does under mutter: its shadows are
      // inside the X window, and the window manager draws no frame.
      {"shadow margins", Geometry{474, 277, 272, 203, 0}, {0, 0, 0, 0}, {26, 26, 23, 30}, Rect{500, 300, 220, 150}},
      {"shadow margins inside a frame", Geometry{100, 100, 400, 300, 0}, {2, 2, 20, 2}, {10, 10, 10, 10},
       Rect{108, 90, 384, 302}},
      {"margins leaving a pixel of the window", Geometry{100, 100, 40, 30, 0}, {}, {20, 19, 14, 15},
       Rect{120, 114, 1, 1}},
      // Margins that would leave nothing of the window are no margins: the window is seen whole.
      {"margins as wide as the window", Geometry{100, 100, 40, 30, 0}, {}, {20, 20, 0, 0}, Rect{100, 100, 40, 30}},
      {"margins as tall as the window", Geometry{100, 100, 40, 30, 0}, {}, {0, 0, 15, 15}, Rect{100, 100, 40, 30}},
      {"margins wider than the window", Geometry{100, 100, 40, 30, 0}, {}, {30, 30, 20, 20}, Rect{100, 100, 40, 30}},
      {"margins as large as they come", Geometry{-5, -5, 10, 10, 0}, {}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0},
       Rect{-5, -5, 10, 10}},
      // A window manager's frame is an X window, no larger than 65535 pixels a side.
      {"the largest frame an X window can be", Geometry{0, 0, 100, 100, 0}, {65435, 0, 0, 65435}, {},
       Rect{-65435, 0, 65535, 65535}},
      {"frame extents larger than an X window", Geometry{0, 0, 100, 100, 0}, {65436, 0, 0, 0}, {},
       Rect{0, 0, 100, 100}},
      {"frame extents as large as they come", Geometry{0, 0, 100, 100, 0}, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, {},
       Rect{0, 0, 100, 100}},
      // The X server sends 16-bit coordinates and sizes; nothing larger is taken from it.
      {"a geometry beyond what X carries", Geometry{40000, -40000, 70000, 100, 0x20000}, {}, {},
       Rect{32767 - 65535, -32768 - 65535, 65535 * 3, 100 + 2 * 65535}},
      {"a window that vanished", std::nullopt, {4, 6, 25, 5}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(x11WindowFrame(c.geometry, c.extents, c.gtkExtents), c.expected);
  }
}

// Both lists are out of range at once. The result must fall back to the plain geometry, not to an
// empty or missing frame, so the window still has a place on the desktop.
TEST(X11WindowReading, ExtentsNoWindowCouldHaveLeaveTheWindowAsTheServerHasIt) {
  auto w = ordinary();
  w.frameExtents = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  w.gtkFrameExtents = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  EXPECT_EQ(describeX11Window(w, atoms(), kOneMonitor).frame, (Rect{100, 200, 800, 600}));
}

// The window's types are tried in its own order and the first one found in the atom table decides,
// so {999, kMenu, kNormal} gives Menu. Override-redirect turns a window without types into a
// popup, but does not overrule a known type.
TEST(X11WindowReading, LayerFromTheFirstKnownTypeOrTheWindowsAttributes) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> types;
    bool overrideRedirect;
    WindowLayer expected;
  };
  const Case cases[] = {
      {"a dialog is ordinary", {kDialog}, false, WindowLayer::Normal},
      {"a dock", {kDock}, false, WindowLayer::Dock},
      {"unknown types are skipped", {999, kMenu, kNormal}, false, WindowLayer::Menu},
      {"no type: ordinary", {}, false, WindowLayer::Normal},
      {"no type, left alone by the window manager: a popup", {}, true, WindowLayer::Popup},
      {"a type wins over the attributes", {kNormal}, true, WindowLayer::Normal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = ordinary();
    w.types = c.types;
    // Valid only because ordinary() fills in the optional attributes.
    w.attributes->overrideRedirect = c.overrideRedirect;
    EXPECT_EQ(describeX11Window(w, atoms(), kOneMonitor).layer, c.expected);
  }
}

// The type is settled first; the above and below states then move a window that came out as
// Normal, whether by its type or for lack of one. A dock keeps its layer, or a panel kept below
// would be taken for the desktop.
TEST(X11WindowReading, WindowsKeptAboveOrBelowTheOthersAreNotOrdinary) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> types;
    std::vector<std::uint32_t> states;
    WindowLayer expected;
  };
  const Case cases[] = {
      {"picture in picture, always on top", {kNormal}, {kAbove}, WindowLayer::Floating},
      {"kept above among other states", {kNormal}, {kSticky, kAbove}, WindowLayer::Floating},
      {"a dialog kept above", {kDialog}, {kAbove}, WindowLayer::Floating},
      {"no type, kept above", {}, {kAbove}, WindowLayer::Floating},
      {"kept below", {kNormal}, {kBelow}, WindowLayer::Desktop},
      {"a dock kept below stays a dock", {kDock}, {kBelow}, WindowLayer::Dock},
      {"other states", {kNormal}, {kSticky, 999}, WindowLayer::Normal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = ordinary();
    w.types = c.types;
    w.states = c.states;
    EXPECT_EQ(describeX11Window(w, atoms(), kOneMonitor).layer, c.expected);
  }
}

// The window must be viewable, not hidden, and not known to be on another workspace. Missing
// values count differently: unknown attributes put it off screen, an unknown workspace on either
// side does not. The desktop number 0xFFFFFFFF means all workspaces in EWMH, so a bare comparison
// with the current one would wrongly hide such a window.
TEST(X11WindowReading, OnScreenWhenMappedShownAndOnTheCurrentWorkspace) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing. Each one changes a fresh
    // window, so resetting the attributes in one case cannot affect the next.
    void (*change)(X11WindowProperties&);
    bool expected;
  };
  const Case cases[] = {
      {"as it is", [](X11WindowProperties&) {}, true},
      {"not mapped", [](X11WindowProperties& w) { w.attributes->viewable = false; }, false},
      {"attributes unknown", [](X11WindowProperties& w) { w.attributes.reset(); }, false},
      {"minimised", [](X11WindowProperties& w) { w.states = {kHidden}; }, false},
      {"on another workspace", [](X11WindowProperties& w) { w.desktop = 1; }, false},
      {"on every workspace", [](X11WindowProperties& w) { w.desktop = 0xFFFFFFFF; }, true},
      {"sticky on another workspace", [](X11WindowProperties& w) { w.desktop = 1, w.states = {kSticky}; }, true},
      {"workspace unknown", [](X11WindowProperties& w) { w.desktop.reset(); }, true},
      {"no current workspace", [](X11WindowProperties& w) { w.desktop = 3, w.currentDesktop.reset(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = ordinary();
    c.change(w);
    EXPECT_EQ(describeX11Window(w, atoms(), kOneMonitor).onScreen, c.expected);
  }
}

// The class runs from the first zero byte to the second, or to the end if that is missing; text
// with no zero byte has no class. The part is read as UTF-8 if all of it is valid, otherwise byte
// by byte as Latin-1. So C3 A9 is one character, but C3 A9 E9 is three, because the last byte
// spoils the whole.
TEST(X11WindowReading, ClassNameIsTheSecondPartOfWmClass) {
  struct Case {
    std::string wmClass;
    std::string expected;
  };
  const Case cases[] = {
      {"xlogo\0XLogo\0"s, "XLogo"},
      {"xlogo\0XLogo"s, "XLogo"},  // the last zero byte missing
      {"only-an-instance"s, ""},
      {"\0\0"s, ""},
      {""s, ""},
      {"a\0B\0extra\0"s, "B"},
      // Latin-1, as the convention has it (once found by fuzzing as bytes handed on as text).
      {"x\0Caf\xE9\xFF\0"s, "Caf\u00e9\u00ff"},
      {"caf\xe9\0Caf\xe9\0"s, "Caf\u00e9"},
      {"x\0\xc5ngstr\xf6m \xbd\0"s, "\u00c5ngstr\u00f6m \u00bd"},
      {"x\0\xff\x80\0"s, "\u00ff\u0080"},
      // UTF-8, as many programs write it anyway.
      {"qq\0\xe8\x85\xbe\xe8\xae\xaf QQ\0"s, "\u817e\u8baf QQ"},
      {"x\0Caf\xc3\xa9\0"s, "Caf\u00e9"},
      // Not UTF-8 as a whole: every byte is a Latin-1 character.
      {"x\0\xc3\xa9\xe9\0"s, "\u00c3\u00a9\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wmClass);
    EXPECT_EQ(x11ClassName(c.wmClass), c.expected);
  }
}

// Unknown workspaces alone would leave the window on screen; here the missing attributes put it
// off. They do not make it a popup either, so the layer stays Normal.
TEST(X11WindowReading, AbsentPropertiesLeaveTheirDefaults) {
  const WindowInfo info = describeX11Window(X11WindowProperties{}, atoms(), kOneMonitor);
  EXPECT_EQ(info.ownerProcess, 0);
  EXPECT_EQ(info.ownerName, "");
  EXPECT_EQ(info.layer, WindowLayer::Normal);
  EXPECT_FALSE(info.onScreen);
  // Tests the optional itself: no geometry means no frame, which differs from an empty rectangle
  // at the origin.
  EXPECT_FALSE(info.frame);
}

}  // namespace
}  // namespace moku


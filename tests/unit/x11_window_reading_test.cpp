#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/x11_window_reading.h"

namespace moku {
namespace {

using namespace std::string_literals;

// Atom numbers as a server might hand them out.
constexpr std::uint32_t kHidden = 301, kSticky = 302, kNormal = 310, kDialog = 311, kDock = 312, kMenu = 313;

X11WindowAtoms atoms() {
  X11WindowAtoms a;
  a.stateHidden = kHidden;
  a.stateSticky = kSticky;
  a.types = {{kNormal, WindowLayer::Normal}, {kDialog, WindowLayer::Normal}, {kDock, WindowLayer::Dock},
             {kMenu, WindowLayer::Menu}};
  return a;
}

// A mapped 800x600 window of a process 42 at (100, 200) on the first workspace, framed by
// a window manager that drew a 24-pixel title bar and 1-pixel borders.
X11WindowProperties ordinary() {
  X11WindowProperties w;
  w.attributes = X11WindowProperties::Attributes{true, false};
  w.geometry = X11WindowProperties::Geometry{100, 200, 800, 600, 0};
  w.types = {kNormal};
  w.desktop = 0;
  w.currentDesktop = 0;
  w.pid = 42;
  w.wmClass = "gedit\0Gedit\0"s;
  w.frameExtents = {1, 1, 24, 1};
  return w;
}

TEST(X11WindowReading, AnOrdinaryWindowWithItsFrame) {
  const WindowInfo info = describeX11Window(ordinary(), atoms(), X11Placement{});
  EXPECT_EQ(info.ownerProcess, 42);
  EXPECT_EQ(info.ownerName, "Gedit");
  EXPECT_EQ(info.layer, WindowLayer::Normal);
  EXPECT_TRUE(info.onScreen);
  EXPECT_EQ(info.frame, (Rect{99, 176, 802, 625}));
}

TEST(X11WindowReading, TheFrameInPointsFromThePrimaryMonitor) {
  struct Case {
    const char* name;
    X11Placement placement;
    Rect expected;
  };
  const Case cases[] = {
      {"primary at the root's corner", {{0, 0}, 1}, {99, 176, 802, 625}},
      {"primary to the right of another monitor", {{1280, 0}, 1}, {99 - 1280, 176, 802, 625}},
      {"two device pixels a point", {{0, 0}, 2}, {49.5, 88, 401, 312.5}},
      {"a scale that makes no sense counts as one", {{0, 0}, 0}, {99, 176, 802, 625}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describeX11Window(ordinary(), atoms(), c.placement).frame, c.expected);
  }
}

TEST(X11WindowReading, FrameFromGeometryBorderAndExtents) {
  using Geometry = X11WindowProperties::Geometry;
  struct Case {
    const char* name;
    std::optional<Geometry> geometry;
    std::vector<std::uint32_t> extents;
    std::optional<Rect> expected;
  };
  const Case cases[] = {
      {"no window manager, no border", Geometry{10, 20, 300, 200, 0}, {}, Rect{10, 20, 300, 200}},
      {"the border is outside the origin", Geometry{10, 20, 300, 200, 2}, {}, Rect{8, 18, 304, 204}},
      {"frame extents", Geometry{10, 30, 300, 200, 0}, {4, 6, 25, 5}, Rect{6, 5, 310, 230}},
      {"extents of the wrong length are ignored", Geometry{10, 30, 300, 200, 0}, {4, 6, 25}, Rect{10, 30, 300, 200}},
      {"a window that vanished", std::nullopt, {4, 6, 25, 5}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(x11WindowFrame(c.geometry, c.extents), c.expected);
  }
}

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
    w.attributes->overrideRedirect = c.overrideRedirect;
    EXPECT_EQ(describeX11Window(w, atoms(), {}).layer, c.expected);
  }
}

TEST(X11WindowReading, OnScreenWhenMappedShownAndOnTheCurrentWorkspace) {
  struct Case {
    const char* name;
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
    EXPECT_EQ(describeX11Window(w, atoms(), {}).onScreen, c.expected);
  }
}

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
      // Found by fuzzing: the class is bytes, and the page is handed text.
      {"x\0Caf\xE9\xFF\0"s, "Caf\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wmClass);
    EXPECT_EQ(x11ClassName(c.wmClass), c.expected);
  }
}

TEST(X11WindowReading, AbsentPropertiesLeaveTheirDefaults) {
  const WindowInfo info = describeX11Window(X11WindowProperties{}, atoms(), {});
  EXPECT_EQ(info.ownerProcess, 0);
  EXPECT_EQ(info.ownerName, "");
  EXPECT_EQ(info.layer, WindowLayer::Normal);
  EXPECT_FALSE(info.onScreen);
  EXPECT_FALSE(info.frame);
}

}  // namespace
}  // namespace moku

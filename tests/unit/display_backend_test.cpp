/*
 * Runs chooseDisplayBackend over a table of sessions and checks two things: the backend chosen and
 * whether the compositor was asked about layer-shell. The question is passed in as a callback that
 * counts its calls and gives the case's prepared answer, so no display is needed.
 */
#include <gtest/gtest.h>

#include "platform/linux/display_backend.h"

namespace moku::linux_desktop {
namespace {

TEST(DisplayBackend, ChosenFromTheSessionAndAskingTheCompositorOnlyWhenItMatters) {
  // asks is part of the expected result. Several cases offer layer-shell and yet expect no
  // question, so the offer must not influence them.
  struct Case {
    const char* what;
    DisplaySession session;  // GDK_BACKEND, WAYLAND_DISPLAY, XDG_SESSION_TYPE
    bool offersLayerShell;
    DisplayBackend expected;
    bool asks;
  };
  // The shell client flag decides first. Without it, a session that is not Wayland gives X11, and
  // a GDK_BACKEND starting with x11 or a missing display gives Xwayland, all unasked.
  const Case cases[] = {
      {"an X11 session", {"", "", "x11"}, true, DisplayBackend::X11, false},
      {"no session type, no Wayland display", {"", "", ""}, true, DisplayBackend::X11, false},
      {"GDK_BACKEND=wayland without a Wayland session", {"wayland", "", "x11"}, true, DisplayBackend::X11, false},
      {"sway or KDE Plasma", {"", "wayland-1", "wayland"}, true, DisplayBackend::WaylandLayerShell, true},
      {"GNOME: no layer-shell", {"", "wayland-0", "wayland"}, false, DisplayBackend::XwaylandInWayland, true},
      {"GDK_BACKEND=x11 keeps Xwayland", {"x11", "wayland-1", "wayland"}, true, DisplayBackend::XwaylandInWayland,
       false},
      {"the first of a GDK_BACKEND list counts", {"x11,wayland", "wayland-1", "wayland"}, true,
       DisplayBackend::XwaylandInWayland, false},
      {"GDK_BACKEND=wayland,x11", {"wayland,x11", "wayland-1", "wayland"}, true, DisplayBackend::WaylandLayerShell,
       true},
      {"GDK_BACKEND=wayland without layer-shell", {"wayland", "wayland-0", "wayland"}, false,
       DisplayBackend::XwaylandInWayland, true},
      {"a Wayland session type but no display to reach", {"", "", "wayland"}, true, DisplayBackend::XwaylandInWayland,
       false},
      {"started by GNOME Shell for Moku's extension", {"", "wayland-0", "wayland", true}, false,
       DisplayBackend::WaylandShellClient, false},
      {"the shell's connection whatever GDK_BACKEND says", {"x11", "", "", true}, true,
       DisplayBackend::WaylandShellClient, false},
  };
  for (const auto& c : cases) {
    // Starts at zero for each case, so the check below also catches a second question.
    int asked = 0;
    const auto chosen = chooseDisplayBackend(c.session, [&] {
      ++asked;
      return c.offersLayerShell;
    });
    EXPECT_EQ(chosen, c.expected) << c.what;
    EXPECT_EQ(asked, c.asks ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace moku::linux_desktop

#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/display_backend.h"

namespace moku::linux_desktop {

// How the X window keeps its input shape in force when the compositor hosting Xwayland is
// mutter. mutter takes an Xwayland window's X input shape at the window's next commit (a
// frame Xwayland sends) after it heard of the change, so a change is followed by a frame of
// the window's own, and the window makes sure the X server has the change before it draws
// that frame: mutter hears of a change before a commit that came later. mutter before 45
// also gives the window its whole area back at every commit that finds no change pending (a
// change back to the shape it last read counts as none): there the shape also changes
// before every frame, to one of a few that differ from the region by a pixel, in turn, so
// that frames Xwayland sends as one do not cancel out.

struct ShellVersion {
  int major = 0;
  int minor = 0;  // 0 for "alpha", "beta" and "rc"
  friend bool operator==(const ShellVersion&, const ShellVersion&) = default;
};

// GNOME Shell's ShellVersion as its D-Bus property gives it ("43.9", "48.7", "49.alpha.1",
// "3.38.6"); anything else, or a text over kMaxShellVersionBytes, is no version.
inline constexpr std::size_t kMaxShellVersionBytes = 64;
std::optional<ShellVersion> readShellVersion(std::string_view text);

// What the session bus tells about the compositor behind Xwayland.
struct XwaylandHost {
  bool mutter = false;                // org.gnome.Mutter.DisplayConfig or org.gnome.Shell has an owner
  std::optional<ShellVersion> shell;  // org.gnome.Shell's ShellVersion, when one was read
};

struct InputShapeUpkeep {
  bool frameAfterChange = false;     // each change of the shape is followed by a frame
  bool alternateEveryFrame = false;  // and before every frame the shape changes
  friend bool operator==(const InputShapeUpkeep&, const InputShapeUpkeep&) = default;
};

// Nothing for an X11 session and for compositors other than mutter (sway and KWin do not
// look at X input shapes). Under mutter, a frame after a change always; the alternation for
// GNOME Shell before 45 and for a mutter whose version is unknown (bare mutter, a shell
// that did not answer): it costs little where it is not needed.
InputShapeUpkeep inputShapeUpkeep(DisplayBackend backend, const XwaylandHost& host);

// mutter reads the X server's news and Xwayland's commits from two sockets; when it is late
// it can take the commit that was to carry a change before the change itself, and then keeps
// the shape it had until the window's next commit, which a still page never makes. So after
// the frame that follows a change, the window draws these frames more, counted from the
// change (a later change starts them again): by then mutter has heard of it.
inline constexpr std::array<std::chrono::milliseconds, 2> kFollowUpFrames{std::chrono::milliseconds(150),
                                                                          std::chrono::milliseconds(1000)};
// How long after the follow-up frame `done` (0: the change itself) the next one is due; none
// once all are drawn.
std::optional<std::chrono::milliseconds> nextFollowUpFrame(std::size_t done);

// How the X window stays in front of the other windows. KeptAbove: the window manager keeps it
// above them. AsDock: under mutter, which opens every new window that an "above" window covers
// behind the focused one and without the keyboard (the pet's window covers the work area); a
// dock stays in front of ordinary windows without that, takes the keyboard only when the page
// asks for it (as it does for its text fields), and gives way to a fullscreen window.
enum class FrontStanding { KeptAbove, AsDock };
FrontStanding frontStanding(DisplayBackend backend, const XwaylandHost& host);

// The shape for the `turn`-th frame: the region (its rectangles rounded to whole pixels, as
// the window hands them to X, and clipped to a window of `width` x `height`) with one pixel
// of its top row taken away, the row's first pixel at turn 0, the next at turn 1 and so on
// for up to kAlternateShapes pixels, then the region itself, then again from the first
// pixel. Consecutive turns never give the same shape, nor do any kAlternateShapes + 1 turns
// in a row where the row is that long. A region with no pixel in the window has pixels of
// the window's bottom row added instead, one at a time from the right. A rectangle with a
// value that is not finite counts as none.
inline constexpr int kAlternateShapes = 8;
std::vector<Rect> alternateInputShape(const std::vector<Rect>& region, int width, int height, unsigned turn);

}  // namespace moku::linux_desktop

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

// Moku's GNOME Shell extension exports one object on the shell's own bus connection, so it is
// reached at org.gnome.Shell, a name only the running shell can own. Its methods (Launch for
// anyone; the rest only for the Moku it started) and its signals, which it sends only to the
// bus name of that Moku, are named here. What the signals carry is read as outside input:
// Moku believes a signal only from the owner of org.gnome.Shell, reads it with caps, and a
// report that is not as the extension writes it counts as none.
//
//   Launch() -> (b)          starts the installed Moku as the shell's own Wayland client,
//                            unless the one it started runs; true when one runs now
//   Watch()                  the caller becomes the receiver of the signals below, which are
//                            all sent once at once
//   Place(iiii)              moves and sizes the extension's window (x, y, width, height)
//   Activate()               raises the window and gives it the keyboard
//   SetMenu(s)               the top-bar menu (statusbar/shell_menu.h); "" takes it away
//   signal Windows(s)        the ordinary windows, front first: the report KWin's script sends
//   signal WorkAreas(s)      {"monitors": [{"frame": {x,y,width,height}, "workArea": {...}}]}
//   signal WindowFrame(iiii) where the extension's window is now
//   signal MenuItemChosen(u) the index of the menu item chosen
//   signal MenuShown(b)      the menu opened (true) or closed (false)
namespace moku::gnome_shell {

constexpr std::string_view kExtensionUuid = "mokupet@brindlewood.com";
constexpr std::string_view kBusName = "org.gnome.Shell";
constexpr std::string_view kObjectPath = "/com/brindlewood/mokupet/Shell";
constexpr std::string_view kInterface = "com.brindlewood.mokupet.Shell";

// More monitors than anyone attaches, and the bytes of such a report with room to spare.
constexpr std::size_t kMaxMonitors = 16;
constexpr std::size_t kMaxWorkAreasBytes = 16 * 1024;

struct MonitorArea {
  Rect frame;     // the whole monitor, in the shell's layout (top-left origin, y down)
  Rect workArea;  // without the top bar and other panels
  friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

// The monitors of a WorkAreas report; empty for one that is malformed or too large.
std::vector<MonitorArea> workAreasOfReport(std::string_view json);

// The work area of the monitor whose frame is `monitor`, kept inside it; none when the report
// names no such monitor or its work area lies outside it.
std::optional<Rect> workAreaOf(const std::vector<MonitorArea>& monitors, const Rect& monitor);

// The frame of a WindowFrame signal; none for an empty one or one beyond any real desktop.
std::optional<Rect> windowFrameOfReport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

}  // namespace moku::gnome_shell

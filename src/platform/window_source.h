#pragma once

#include <chrono>

namespace moku {

// Where the window list comes from. A Wayland compositor shows programs nothing of its
// windows; sway answers on its IPC socket, KWin runs a script Moku gives it, and GNOME Shell
// runs Moku's extension, which reports to the Moku it started. Elsewhere under GNOME, as on
// X11 desktops, the list is the X server's, which under Wayland holds X programs only.
enum class WindowSource { X11, Sway, KWin, GnomeShell };

struct SessionFacts {
  bool swaySocket = false;      // SWAYSOCK names a socket
  bool waylandSession = false;  // WAYLAND_DISPLAY is set
  bool kwinOnBus = false;       // org.kde.KWin has an owner on the session bus
  bool gnomeShellClient = false;  // this process was started by Moku's GNOME Shell extension
};

WindowSource chooseWindowSource(const SessionFacts& session);

// A compositor channel that failed (no answer, no script) is tried again after this long,
// not at every scan.
constexpr std::chrono::seconds kChannelRetryInterval{2};

}  // namespace moku

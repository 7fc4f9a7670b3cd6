#pragma once

#include <chrono>

namespace moku {

// Where the window list comes from. A Wayland compositor shows programs nothing of its
// windows; sway answers on its IPC socket and KWin runs a script Moku gives it. GNOME's
// mutter offers no channel to programs at all (only a Shell extension could): there, as on
// X11 desktops, the list is the X server's, which under Wayland holds X programs only.
enum class WindowSource { X11, Sway, KWin };

struct SessionFacts {
  bool swaySocket = false;      // SWAYSOCK names a socket
  bool waylandSession = false;  // WAYLAND_DISPLAY is set
  bool kwinOnBus = false;       // org.kde.KWin has an owner on the session bus
};

WindowSource chooseWindowSource(const SessionFacts& session);

// A compositor channel that failed (no answer, no script) is tried again after this long,
// not at every scan.
constexpr std::chrono::seconds kChannelRetryInterval{2};

}  // namespace moku

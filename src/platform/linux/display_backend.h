#pragma once

#include <functional>
#include <string>

namespace moku::linux_desktop {

// Which window carries the pet.
enum class DisplayBackend {
  X11,                  // an X11 session: the pointer is known everywhere
  XwaylandInWayland,    // an X11 window in a Wayland session without layer-shell (GNOME)
  WaylandLayerShell,    // a layer surface where the compositor offers layer-shell
  WaylandShellClient,   // a toplevel of GNOME Shell's own client, placed by Moku's extension
};

// What the session tells a program at start.
struct DisplaySession {
  std::string gdkBackend;       // GDK_BACKEND, GTK's own choice of display that users know
  std::string waylandDisplay;   // WAYLAND_DISPLAY
  std::string sessionType;      // XDG_SESSION_TYPE
  // WAYLAND_SOCKET: a connection the compositor made for this process as it started it, as
  // GNOME Shell does for the clients an extension launches. It can be used once only.
  bool waylandSocket = false;
};

// `offersLayerShell` is asked only when the answer depends on it (it connects to the
// compositor). GDK_BACKEND "x11" keeps the pet on X11 (Xwayland); "wayland" asks for the
// layer surface, which needs layer-shell: without it the pet stays on Xwayland. A process
// handed its own connection is the shell's client and uses it, whatever GDK_BACKEND says,
// without asking (a second connection would be another client).
DisplayBackend chooseDisplayBackend(const DisplaySession& session, const std::function<bool()>& offersLayerShell);

DisplaySession readDisplaySession();

}  // namespace moku::linux_desktop

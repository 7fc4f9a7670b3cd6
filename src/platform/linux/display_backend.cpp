#include "platform/linux/display_backend.h"

#include <cstdlib>

namespace moku::linux_desktop {

namespace {

// An unset variable and an empty one both come back as "", so the choice treats them alike.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// GDK_BACKEND may list several backends in order of preference; the first one counts.
std::string firstBackend(const std::string& list) { return list.substr(0, list.find(',')); }

}  // namespace

DisplayBackend chooseDisplayBackend(const DisplaySession& session, const std::function<bool()>& offersLayerShell) {
  if (session.waylandSocket) return DisplayBackend::WaylandShellClient;
  const bool wayland = !session.waylandDisplay.empty() || session.sessionType == "wayland";
  const std::string forced = firstBackend(session.gdkBackend);
  if (!wayland) return DisplayBackend::X11;
  if (forced == "x11" || session.waylandDisplay.empty()) return DisplayBackend::XwaylandInWayland;
  return offersLayerShell() ? DisplayBackend::WaylandLayerShell : DisplayBackend::XwaylandInWayland;
}

DisplaySession readDisplaySession() {
  return DisplaySession{env("GDK_BACKEND"), env("WAYLAND_DISPLAY"), env("XDG_SESSION_TYPE"), !env("WAYLAND_SOCKET").empty()};
}

}  // namespace moku::linux_desktop

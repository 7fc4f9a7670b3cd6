/*
 * Picks the window list that suits the running session and wraps it for the caller. Facts from the
 * environment, the shell link and the session bus go to chooseWindowSource, and its answer decides
 * which list is built. The caller gets the list together with closures that pass it the primary
 * monitor's position, whatever its concrete type.
 */
#include "platform/linux/session_window_list.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gio/gio.h>

#include "platform/linux/glib_handles.h"
#include "platform/linux/gnome/shell_window_list.h"
#include "platform/linux/kwin/kwin_window_list.h"
#include "platform/linux/sway/sway_window_list.h"
#include "platform/linux/x11/x11_window_list.h"
#include "platform/window_source.h"

namespace moku::linux_desktop {

namespace {

// False for a null or empty path and for a file that is no socket, such as one named by a stale
// variable. It does not test whether anything listens there.
bool isSocket(const char* path) {
  struct stat info {};
  return path && *path && ::stat(path, &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

SessionWindowList openSessionWindowList(const std::string& displayName, GnomeShellLink* shellLink) {
  const char* swaySocket = std::getenv("SWAYSOCK");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  SessionFacts facts;
  facts.swaySocket = isSocket(swaySocket);
  facts.waylandSession = wayland && *wayland;
  facts.gnomeShellClient = shellLink != nullptr;
  GObjectPtr<GDBusConnection> bus;
  // The blocking bus calls are made only when the cheaper facts leave KWin possible.
  if (facts.waylandSession && !facts.swaySocket && !facts.gnomeShellClient) {
    bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    facts.kwinOnBus = bus && KWinWindowList::kwinOnBus(bus.get());
  }

  SessionWindowList session;
  switch (chooseWindowSource(facts)) {
    case WindowSource::GnomeShell: {
      auto shell = std::make_unique<ShellWindowList>(*shellLink);
      // The closures keep a raw pointer to the heap object. It survives moves of the session but
      // is valid only while session.list owns that object.
      auto* list = shell.get();
      session.place = [list](Point origin, double) { list->setPrimaryOrigin(origin); };
      session.list = std::move(shell);
      break;
    }
    case WindowSource::Sway: {
      auto sway = std::make_unique<SwayWindowList>(swaySocket);
      auto* list = sway.get();
      session.place = [list](Point origin, double) { list->setPrimaryOrigin(origin); };
      session.list = std::move(sway);
      break;
    }
    case WindowSource::KWin: {
      auto kwin = std::make_unique<KWinWindowList>(bus.get(), std::filesystem::path(g_get_user_runtime_dir()) / "moku");
      auto* list = kwin.get();
      session.place = [list](Point origin, double) { list->setPrimaryOrigin(origin); };
      // Only this source sets close; calling an empty std::function throws, so callers test it
      // first.
      session.close = [list] { list->close(); };
      session.list = std::move(kwin);
      break;
    }
    case WindowSource::X11: {
      auto x11 = std::make_unique<X11WindowList>(displayName);
      auto* list = x11.get();
      // The X11 list is the one that also needs the scale.
      session.place = [list](Point origin, double scale) { list->setPrimaryOrigin(origin, scale); };
      session.list = std::move(x11);
      break;
    }
  }
  return session;
}

}  // namespace moku::linux_desktop

#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "platform/linux/glib_handles.h"
#include "platform/shell_extension.h"

namespace moku::linux_desktop {

// Moku's extension as GNOME Shell's own interface for extensions (org.gnome.Shell.Extensions)
// and the extension's Launch describe it. Calls wait for the shell, a few seconds at most.
class GnomeShellExtension : public ShellExtension {
 public:
  // `launchedByShell`: the process was handed a Wayland socket of its own at start (the shell
  // starts its own clients so). `waylandSession`: the desktop is a Wayland one.
  // `dataFolder`: the name of Moku's folder in the user's data folder.
  GnomeShellExtension(const std::string& dataFolder, bool launchedByShell, bool waylandSession);

  ShellSession session() override;
  bool enable() override;
  bool launch() override;
  void rememberAsked() override;
  void rememberTold() override;

 private:
  GDBusConnection* bus();
  std::optional<ExtensionState> state();

  bool launchedByShell_;
  bool waylandSession_;
  GObjectPtr<GDBusConnection> bus_;
  bool busTried_ = false;
  const std::filesystem::path askedFile_;
  const std::filesystem::path toldFile_;
};

}  // namespace moku::linux_desktop

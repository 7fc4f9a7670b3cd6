#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/status_item.h"

namespace moku {

// Where the status menu shows: in the desktop's tray (a StatusNotifier host, or an old-style
// tray), or in the top bar through Moku's GNOME Shell extension. GNOME Shell shows no tray
// items unless the user added an extension for them; where one is there, the tray serves and
// Moku's extension shows no second menu.
enum class StatusArea { Tray, ShellTopBar };

StatusArea chooseStatusArea(bool shellClient, bool trayHostOnBus);

// The menu as Moku's extension reads it: {"icon": path or null, "items": [{"title",
// "check": true/false/null, "separator"}]}. Items keep their indices, separators included.
std::string shellMenuJson(const std::vector<MenuEntry>& entries, const std::optional<std::filesystem::path>& icon);

}  // namespace moku

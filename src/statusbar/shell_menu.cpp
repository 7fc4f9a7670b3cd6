#include "statusbar/shell_menu.h"

#include <nlohmann/json.hpp>

namespace moku {

StatusArea chooseStatusArea(bool shellClient, bool trayHostOnBus) {
  return shellClient && !trayHostOnBus ? StatusArea::ShellTopBar : StatusArea::Tray;
}

std::string shellMenuJson(const std::vector<MenuEntry>& entries, const std::optional<std::filesystem::path>& icon) {
  using nlohmann::json;
  json items = json::array();
  for (const auto& entry : entries) {
    items.push_back({{"title", entry.separator ? std::string() : entry.title},
                     {"check", entry.checkMark ? json(*entry.checkMark) : json(nullptr)},
                     {"separator", entry.separator}});
  }
  const json menu{{"icon", icon ? json(icon->string()) : json(nullptr)}, {"items", items}};
  // Bytes that are no UTF-8 become U+FFFD: the shell's JSON reader takes only text.
  return menu.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace moku

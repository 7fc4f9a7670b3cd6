#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/main_queue.h"
#include "platform/status_item.h"

namespace moku {

class AppDelegate;

// The status item and its menu: hiding and showing the pet, the page's tray actions,
// switching screens, launch at login, About and Quit.
class StatusBar : public StatusItemDelegate {
 public:
  explicit StatusBar(AppDelegate& app) : app_(app) {}

  void setupStatusBar();

  void showPetWindow();
  void toggleVisibility();
  void sendTrayAction(std::string_view action);
  void actionResetPos();
  void actionWardrobe();
  void actionAssistant();
  void actionSettings();
  void actionSwitchScreen();
  void actionAbout();
  void actionQuit();

  // Launch at login: the agent file's existence is the whole state (launch_at_login.cpp).
  std::filesystem::path launchAgentPath() const;
  bool isLaunchAtLoginEnabled() const;
  // `sender` is the menu item whose check mark follows the branch taken.
  void toggleLaunchAtLogin(std::size_t sender);

  // StatusItemDelegate
  void menuCommandChosen(const std::string& command, std::size_t item) override;
  void menuWillOpen() override;
  void menuDidClose() override;

  std::unique_ptr<StatusItem> statusItem;
  std::size_t toggleVisibilityItem = 0;  // index of the hide/show item in the menu

 private:
  // The menu as it is built at launch.
  std::vector<MenuEntry> menuEntries();

  AppDelegate& app_;
  std::optional<TimerHold> menuTimerHold;  // while the menu is open
};

// Fixed texts of the status item.
namespace status_text {
inline constexpr std::string_view Hide = "隐藏Moku";
inline constexpr std::string_view Show = "显示Moku";
inline constexpr std::string_view ItemTitle = "Moku";
inline constexpr std::string_view ToolTip = "Moku Moku · Brindlewood";
inline constexpr std::string_view AboutMessage = "Moku Moku v1.3.0 · Brindlewood";
extern const std::string_view AboutInformative;
inline constexpr std::string_view AboutButton = "好耶";
}  // namespace status_text

}  // namespace moku

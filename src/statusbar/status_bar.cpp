/*
 * Builds the tray icon and its menu, and turns each chosen entry into an action on the pet window,
 * the page or the application. setupStatusBar creates the status item and hands it the entries; a
 * choice comes back through menuCommandChosen as the command string the entry was built with. Tray
 * actions for the page go through sendTrayAction, which shows the window before it calls the page.
 * Whether the pet is hidden is kept in the app delegate's isHiddenByUser, and the first entry's
 * title is changed along with it.
 */
#include "statusbar/status_bar.h"

#include <algorithm>

#include "app/app_delegate.h"
#include "bridge/page_calls.h"

namespace moku {

namespace status_text {
const std::string_view AboutInformative =
    "感谢林栖与周小满为Moku画出了现在的模样，它会以这副样子一直住在大家的电脑里，愿我们永远是一家人。"
    "\n\n"
    "慢慢来 · 好好玩 · 一起走";
}  // namespace status_text

namespace {

constexpr double kImageSize = 18;  // points, both ways

// Menu commands, named after the operations they run.
constexpr std::string_view kToggleVisibility = "toggleVisibility";
constexpr std::string_view kResetPos = "actionResetPos";
constexpr std::string_view kSwitchScreen = "actionSwitchScreen";
constexpr std::string_view kWardrobe = "actionWardrobe";
constexpr std::string_view kAssistant = "actionAssistant";
constexpr std::string_view kSettings = "actionSettings";
constexpr std::string_view kLaunchAtLogin = "toggleLaunchAtLogin";
constexpr std::string_view kAbout = "actionAbout";
constexpr std::string_view kQuit = "actionQuit";

// An entry made here has no check mark at all, which differs from an unchecked one; menuEntries
// fills the mark in for the launch entry.
MenuEntry item(std::string_view title, std::string_view command, std::string_view key = {}) {
  return MenuEntry{std::string(title), std::string(command), std::string(key), false, std::nullopt};
}

MenuEntry separator() { return MenuEntry{{}, {}, {}, true, std::nullopt}; }

}  // namespace

std::vector<MenuEntry> StatusBar::menuEntries() {
  auto launchAtLogin = item("开机自动启动", kLaunchAtLogin);
  // The mark is read once, when the menu is built; afterwards toggleLaunchAtLogin sets it itself.
  // The read may also rewrite an outdated agent file.
  launchAtLogin.checkMark = isLaunchAtLoginEnabled();
  // The Hide entry must stay first, because setupStatusBar records its index as 0 and later title
  // changes go to that index.
  return {
      item(status_text::Hide, kToggleVisibility),
      item("召唤回底边中央", kResetPos),
      item("切换显示屏", kSwitchScreen),
      separator(),
      item("衣橱换装", kWardrobe),
      item("工作助手与每日战报", kAssistant),
      item("设置", kSettings),
      launchAtLogin,
      separator(),
      item("关于Moku", kAbout),
      separator(),
      item("退出Moku", kQuit, "q"),
  };
}

void StatusBar::setupStatusBar() {
  statusItem = app_.platform.createStatusItem(*this);

  const auto& resources = app_.bundle.resourcesFolder;
  // Without a resources folder the image is not tried, and either failure falls back to a text
  // title.
  if (!resources || !statusItem->setImage(*resources / "web" / "assets" / "tray.png", kImageSize, kImageSize)) {
    statusItem->setTitle(std::string(status_text::ItemTitle));
  }
  statusItem->setToolTip(std::string(status_text::ToolTip));

  statusItem->setMenu(menuEntries());
  toggleVisibilityItem = 0;
}

// `item` is the entry's index in the menu, needed only to set the launch mark. A command that
// matches none, such as a separator's empty one, does nothing.
void StatusBar::menuCommandChosen(const std::string& command, std::size_t item) {
  if (command == kToggleVisibility) toggleVisibility();
  else if (command == kResetPos) actionResetPos();
  else if (command == kSwitchScreen) actionSwitchScreen();
  else if (command == kWardrobe) actionWardrobe();
  else if (command == kAssistant) actionAssistant();
  else if (command == kSettings) actionSettings();
  else if (command == kLaunchAtLogin) toggleLaunchAtLogin(item);
  else if (command == kAbout) actionAbout();
  else if (command == kQuit) actionQuit();
}

// Timers stay quiet while the menu is open; a repeated or stray notice changes nothing.
void StatusBar::menuWillOpen() {
  if (!menuTimerHold) menuTimerHold.emplace(app_.platform.mainQueue());
}

void StatusBar::menuDidClose() { menuTimerHold.reset(); }

// --- Hide and show

void StatusBar::showPetWindow() {
  app_.isHiddenByUser = false;
  app_.returnWindowHome();
  app_.window->orderFrontRegardless();
  // The title names what the next click does, so it reads Hide while the pet is shown. The check
  // lets this run before setupStatusBar has made the item.
  if (statusItem) statusItem->setItemTitle(toggleVisibilityItem, std::string(status_text::Hide));
}

void StatusBar::toggleVisibility() {
  if (app_.isHiddenByUser) {
    showPetWindow();
    return;
  }
  app_.isHiddenByUser = true;
  app_.window->orderOut();
  if (statusItem) statusItem->setItemTitle(toggleVisibilityItem, std::string(status_text::Show));
}

// --- Tray actions

void StatusBar::sendTrayAction(std::string_view action) {
  showPetWindow();
  // From here the hit test decides the click-through state again.
  app_.window->setIgnoresMouseEvents(false);
  app_.platform.application().activateIgnoringOtherApps();
  app_.window->makeKeyAndOrderFront();
  app_.pageCall(page_call::trayAction(action));
}

void StatusBar::actionResetPos() { sendTrayAction(page_call::tray_action::ResetPos); }
void StatusBar::actionWardrobe() { sendTrayAction(page_call::tray_action::OpenWardrobe); }
void StatusBar::actionAssistant() { sendTrayAction(page_call::tray_action::OpenAssistant); }
void StatusBar::actionSettings() { sendTrayAction(page_call::tray_action::OpenSettings); }

void StatusBar::actionSwitchScreen() {
  const auto screens = app_.platform.screens().screens();
  // An empty list ends here too, so the modulo below never divides by zero and screens[next]
  // exists.
  if (screens.size() <= 1) {
    sendTrayAction(page_call::tray_action::SingleScreen);
    return;
  }

  auto current = app_.windowScreen();
  if (!current) current = app_.platform.screens().mainScreen();
  std::size_t next = 0;  // a screen not in the list starts the round again
  if (current) {
    const auto found = std::find_if(screens.begin(), screens.end(), [&](const Screen& s) { return s.id == current->id; });
    // The round wraps at the end: with three screens, index 1 gives 2, and index 2 gives (2 + 1) %
    // 3 = 0.
    if (found != screens.end()) next = (static_cast<std::size_t>(found - screens.begin()) + 1) % screens.size();
  }

  // Showing comes first because it calls returnWindowHome; the move to the chosen screen has to be
  // the last placement.
  showPetWindow();
  app_.moveWindowToScreen(screens[next], std::nullopt);
}

// --- About and Quit

void StatusBar::actionAbout() {
  app_.platform.application().activateIgnoringOtherApps();
  const MessageDialog about{std::string(status_text::AboutMessage), std::string(status_text::AboutInformative),
                            {std::string(status_text::AboutButton)}};
  // The dialog's own loop must not run the timers.
  TimerHold hold(app_.platform.mainQueue());
  app_.platform.dialogs().runModal(about);
}

void StatusBar::actionQuit() { app_.platform.application().terminate(); }

}  // namespace moku

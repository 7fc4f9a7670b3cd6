#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/bundle.h"
#include "app/settings.h"
#include "app/shell_start.h"
#include "bridge/hit_test.h"
#include "bridge/input_region.h"
#include "bridge/page_message.h"
#include "caldav/calendar_sync.h"
#include "desktop/typing_monitor.h"
#include "desktop/window_perch.h"
#include "files/file_feeding.h"
#include "platform/platform.h"
#include "services/http_proxy.h"
#include "statusbar/status_bar.h"
#include "voice/voice_input.h"
#include "update/self_update.h"

namespace moku {

// The one controller: it owns the window, the web view and every component for the life
// of the process, and receives every event. Timers and completions hold it weakly.
class AppDelegate : public std::enable_shared_from_this<AppDelegate>,
                    public PageMessageHandler,
                    public PetWebViewDelegate {
 public:
  explicit AppDelegate(Platform& platform, Settings settings = {});
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // --- Startup and pet window
  void applicationDidFinishLaunching();
  void setupWindowAndWebView();

  // --- Screen placement
  Rect primaryWorkFrame() const;
  // The screen holding the largest part of the window; none when it overlaps no screen.
  std::optional<Screen> windowScreen() const;
  void moveWindowToScreen(const std::optional<Screen>& screen, std::optional<Point> cursor);
  void screenDidChange();
  void systemDidWake();
  // The window manager placed or moved the window: back onto the work area it belongs to.
  void windowFrameDidChange();
  // Before the window is shown again (window managers like to place it anew then): back to
  // its own screen's work area, with its tries to stay there renewed.
  void returnWindowHome();

  // How often the window is put back after the window manager moved it, per placement the
  // shell chose: a window manager that insists keeps its way instead of a tug of war.
  static constexpr int kFrameCorrections = 3;

  // --- Bridge
  // Page messages from the application's own page; anything else is dropped.
  void userContentController(const nlohmann::json& body);
  // Evaluates a page call in the web view; the result is dropped.
  void pageCall(const std::string& script);

  // PageMessageHandler
  void setIgnoreMouse(bool ignore) override;
  void setWindowPerchEnabled(bool enabled) override;
  void openFilePickerToEat() override;
  void syncFeishuCaldav(const std::string& user, const std::string& pass) override;
  void performHttpRequest(const nlohmann::json& message) override;
  void startNativeVoiceInput(const std::string& apiKey) override;
  void stopNativeVoiceInputAndCancel(bool cancel) override;
  void performSelfUpdate(const std::string& url) override;
  void focusWindow() override;
  void quitApp() override;

  // PetWebViewDelegate
  void didReceiveScriptMessage(const nlohmann::json& body, const std::string& documentUri) override;
  bool performKeyEquivalent(std::uint32_t modifierFlags, const std::string& key) override;
  std::vector<bool> willOpenMenu(const std::vector<EditAction>& items) override;
  void didCloseMenu() override;
  NavigationPolicy decidePolicyForNavigationAction(const NavigationAction& action) override;
  NavigationPolicy decidePolicyForNavigationResponse(const NavigationResponse& response) override;

  // A file drag over the pet began (true) or ended (false).
  void fileDragHover(bool hovering);

  // --- State several subsystems read
  Platform& platform;
  const Settings settings;
  Bundle bundle;
  std::optional<std::filesystem::path> pageFolder;  // <resources>/web, when there are resources
  std::unique_ptr<PetWindow> window;
  std::unique_ptr<PetWebView> webView;
  bool isHiddenByUser = false;
  bool isFileDragHovering = false;
  // The screen whose work area the window covers, as the shell last placed it.
  std::optional<ScreenId> windowHomeScreen;
  int frameCorrectionsLeft = 0;

  // The process-wide HTTP session, made on first use (main thread); its completions run on
  // its network thread.
  net::UrlSession& urlSession();

  // --- Components, one per subsystem, holding that subsystem's fields
  ShellStart shellStart{*this};
  HitTest hitTest{*this};
  InputRegion inputRegion{*this};
  StatusBar statusBar{*this};
  FileFeeding fileFeeding{*this};
  WindowPerch windowPerch{*this};
  TypingMonitor typingMonitor{*this};
  VoiceInput voice{*this};
  SelfUpdate selfUpdate{*this};
  HttpProxy httpProxy{*this};
  CalendarSync calendarSync{*this};

 private:
  std::weak_ptr<AppDelegate> weakSelf() { return weak_from_this(); }
  // Builds the pet once this process is to be it.
  void launchPet();
  void makeHome(ScreenId screen);
  std::optional<Screen> homeScreen() const;

  std::optional<TimerHold> contextMenuTimerHold;  // while the page's context menu is open
  std::unique_ptr<net::UrlSession> sharedUrlSession;
};

}  // namespace moku

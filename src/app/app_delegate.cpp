#include "app/app_delegate.h"

#include <algorithm>

#include "app/editing_shortcuts.h"
#include "app/render_path.h"
#include "bridge/bridge_script.h"
#include "bridge/navigation_policy.h"
#include "bridge/page_calls.h"
#include "bridge/page_origin.h"
#include "voice/transcription.h"

namespace moku {

AppDelegate::AppDelegate(Platform& platform, Settings settings)
    : platform(platform), settings(std::move(settings)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
  bundle = locateBundle(platform.application().executablePath());
  shellStart.start([weak = weakSelf()] {
    if (auto self = weak.lock()) self->launchPet();
  });
}

void AppDelegate::launchPet() {
  auto& application = platform.application();
  application.setAccessoryPolicy();
  setupWindowAndWebView();
  statusBar.setupStatusBar();
  hitTest.startHitTestTimer();
  typingMonitor.startGlobalTypingMonitor();

  platform.screens().observeChanges([weak = weakSelf()] {
    if (auto self = weak.lock()) self->screenDidChange();
  });
  application.observeWake([weak = weakSelf()] {
    if (auto self = weak.lock()) self->systemDidWake();
  });
}

void AppDelegate::setupWindowAndWebView() {
  window = platform.createWindow(primaryWorkFrame());
  if (const auto main = platform.screens().mainScreen()) makeHome(main->id);
  window->observeFrameChanges([weak = weakSelf()] {
    if (auto self = weak.lock()) self->windowFrameDidChange();
  });
  // The window starts out letting the mouse through, until setIgnoreMouse or another caller
  // changes that.
  window->setIgnoresMouseEvents(true);

  // Without a resources folder pageFolder stays empty: the window and web view are still built,
  // but no page is loaded and every script message is dropped.
  if (bundle.resourcesFolder) pageFolder = *bundle.resourcesFolder / "web";
  WebViewSetup setup;
  setup.bridgeScript = bridgeScript(platform.application().platformName());
  setup.messageHandlerName = std::string(kMessageHandlerName);
  setup.pageFolder = pageFolder;
  setup.dataFolderName = bundle.identifierOrFallback();
  setup.renderPath = chooseRenderPath(platform.renderNodes());
  webView = platform.createWebView(*window, setup, *this);
  fileFeeding.installDropTarget(*webView);

  // Up before the page has loaded: fully transparent until the page draws.
  window->orderFrontRegardless();

  if (!pageFolder) return;
  webView->loadFile(*pageFolder / "index.html", *pageFolder);
}

// --- Bridge

void AppDelegate::didReceiveScriptMessage(const nlohmann::json& body, const std::string& documentUri) {
  // The sender is checked only here; userContentController dispatches whatever body it is given.
  if (!pageFolder || !isPageDocument(documentUri, *pageFolder)) return;
  userContentController(body);
}

void AppDelegate::userContentController(const nlohmann::json& body) { dispatchPageMessage(body, *this); }

void AppDelegate::pageCall(const std::string& script) {
  // A call made before the web view exists is dropped, not queued.
  if (webView) webView->evaluateJavaScript(script);
}

void AppDelegate::setIgnoreMouse(bool ignore) { window->setIgnoresMouseEvents(ignore); }

void AppDelegate::focusWindow() {
  platform.application().activateIgnoringOtherApps();
  window->makeKeyAndOrderFront();
}

void AppDelegate::quitApp() { platform.application().terminate(); }

void AppDelegate::openFilePickerToEat() { fileFeeding.openFilePickerToEat(); }

void AppDelegate::setWindowPerchEnabled(bool enabled) { windowPerch.setWindowPerchEnabled(enabled); }

void AppDelegate::performSelfUpdate(const std::string& url) { selfUpdate.performSelfUpdate(url); }

void AppDelegate::performHttpRequest(const nlohmann::json& message) { httpProxy.performHttpRequest(message); }

void AppDelegate::syncFeishuCaldav(const std::string& user, const std::string& pass) {
  calendarSync.syncFeishuCaldav(user, pass);
}

void AppDelegate::startNativeVoiceInput(const std::string& apiKey) { voice.startNativeVoiceInput(usableApiKey(apiKey)); }

void AppDelegate::stopNativeVoiceInputAndCancel(bool cancel) { voice.stopNativeVoiceInputAndCancel(cancel); }

net::UrlSession& AppDelegate::urlSession() {
  if (!sharedUrlSession) sharedUrlSession = platform.makeUrlSession({});
  return *sharedUrlSession;
}

// --- Web view

bool AppDelegate::performKeyEquivalent(std::uint32_t modifierFlags, const std::string& key) {
  const auto action = editActionForKeyEquivalent(modifierFlags, key);
  // False tells the caller that the key was not handled here; a recognised shortcut returns the
  // web view's own result instead.
  if (!action) return false;
  return webView->performEditingCommand(*action);
}

// Timers stay quiet while the menu is open, as they do for the status menu. A menu left
// with no item does not open at all.
std::vector<bool> AppDelegate::willOpenMenu(const std::vector<EditAction>& items) {
  auto keep = editingItemsToKeep(items);
  const bool opens = std::find(keep.begin(), keep.end(), true) != keep.end();
  // If keep is {false, true, false} the menu opens and the hold is taken; if all are false there
  // is no hold, as no closing would follow to release it. A hold already in place is kept.
  if (opens && !contextMenuTimerHold) contextMenuTimerHold.emplace(platform.mainQueue());
  return keep;
}

void AppDelegate::didCloseMenu() { contextMenuTimerHold.reset(); }

NavigationPolicy AppDelegate::decidePolicyForNavigationAction(const NavigationAction& action) {
  const auto policy = navigationPolicy(action, pageFolder);
  // Only navigation actions open the browser; the response overload below just returns its
  // decision.
  if (policy == NavigationPolicy::OpenInBrowser) platform.application().openURL(action.uri);
  return policy;
}

NavigationPolicy AppDelegate::decidePolicyForNavigationResponse(const NavigationResponse& response) {
  return navigationPolicy(response, pageFolder);
}

void AppDelegate::fileDragHover(bool hovering) {
  isFileDragHovering = hovering;
  pageCall(page_call::fileDragHover(hovering));
}

}  // namespace moku

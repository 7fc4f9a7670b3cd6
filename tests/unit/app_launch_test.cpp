/*
 * Starts the whole application delegate on a fake platform and judges it from outside: by the
 * platform's log of calls, by the state of the fake window, web view and timers, and by sending
 * events to the delegates it registered. The fixture first writes a small bundle into a temporary
 * folder. launch() runs the complete startup, so a test that needs another bundle, screen or
 * running copy must arrange it before that call.
 */
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "fake_platform.h"
#include "temp_folder.h"

namespace moku {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::FakePlatform;
using testing::TempFolder;

class AppLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.write("Moku.app/Info.json", R"({"identifier": "com.brindlewood.mokupet", "version": "1.3.0"})");
    temp.write("Moku.app/Resources/web/index.html", "<html></html>");
    // No file is written here; only the path is given, and the bundle's Info.json and Resources
    // lie one level above bin.
    platform.app.executable = temp.path() / "Moku.app/bin/moku";
  }

  std::shared_ptr<AppDelegate> launch() {
    auto app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
    return app;
  }

  // Joins the parts without escaping, so it suits plain names only. The file need not exist:
  // pageUri("sub/other.html") is used for its address alone.
  std::string pageUri(const char* file = "index.html") const {
    return "file://" + (temp.path() / "Moku.app/Resources/web" / file).string();
  }

  TempFolder temp;
  FakePlatform platform;
};

// ElementsAre compares the entire log, so a platform call that is added, dropped or moved during
// startup fails here. Two orders matter to the user: the claim comes before anything is built, and
// the window ignores the mouse before it is brought to the front.
TEST_F(AppLaunch, BuildsEverythingInOrder) {
  auto app = launch();
  EXPECT_THAT(platform.log,
              ElementsAre("claimSingleInstance com.brindlewood.mokupet", "setAccessoryPolicy", "createWindow",
                          "window.setIgnoresMouseEvents true", "createWebView", "window.orderFrontRegardless",
                          "webView.loadFile " + (temp.path() / "Moku.app/Resources/web/index.html").string(),
                          "createStatusItem", "statusItem.setTitle Moku",
                          "statusItem.setToolTip Moku Moku · Brindlewood", "statusItem.setMenu",
                          "scheduleRepeating 80ms", "scheduleRepeating 200ms", "observeScreenChanges", "observeWake"));
  EXPECT_EQ(platform.app.terminations, 0);
  EXPECT_TRUE(platform.window->ignoresMouseEvents());
  EXPECT_EQ(platform.window->frame(), (Rect{0, 0, 1440, 875}));
  // The second part of the load is the web folder, not the page in it.
  EXPECT_EQ(platform.webView->loaded->second, temp.path() / "Moku.app/Resources/web");
}

// The fake's terminate returns, unlike a real exit, so startup has to stop by itself after asking
// for it. The log with exactly two entries shows that, and the missing window, timers and
// observers show that nothing was left behind.
TEST_F(AppLaunch, SecondCopyLeavesBeforeBuildingAnything) {
  platform.app.anotherCopyRuns = true;
  auto app = launch();
  EXPECT_THAT(platform.log, ElementsAre("claimSingleInstance com.brindlewood.mokupet", "terminate"));
  EXPECT_EQ(platform.window, nullptr);
  EXPECT_EQ(platform.statusItem, nullptr);
  EXPECT_EQ(platform.queue.liveTimers(), 0u);
  EXPECT_FALSE(platform.screenList.changeObserver);
  EXPECT_FALSE(platform.app.wakeObserver);
}

TEST_F(AppLaunch, BundleWithoutIdentifierUsesTheFallback) {
  temp.write("Moku.app/Info.json", R"({"version": "1.3.0"})");
  // Ends the launch right after the claim, which is all this test looks at.
  platform.app.anotherCopyRuns = true;
  auto app = launch();
  EXPECT_EQ(platform.log.front(), "claimSingleInstance com.brindlewood.mokupet");
}

// The identifier from Info.json serves twice: for the claim and as the name of the web view's data
// folder.
TEST_F(AppLaunch, OwnIdentifierNamesTheClaim) {
  temp.write("Moku.app/Info.json", R"({"identifier": "org.example.other"})");
  auto app = launch();
  EXPECT_EQ(platform.log.front(), "claimSingleInstance org.example.other");
  EXPECT_EQ(platform.webView->setup.dataFolderName, "org.example.other");
}

TEST_F(AppLaunch, WithoutResourcesTheWindowStillShowsEmptyAndClickThrough) {
  // Removed after SetUp but before launch, so Info.json is still there and only the page is
  // missing.
  std::filesystem::remove_all(temp.path() / "Moku.app/Resources");
  auto app = launch();
  EXPECT_TRUE(platform.window->visible);
  EXPECT_TRUE(platform.window->ignoresMouseEvents());
  EXPECT_FALSE(platform.webView->loaded);
  EXPECT_FALSE(platform.webView->setup.pageFolder);
  // With no page, no document is trusted.
  platform.webViewDelegate->didReceiveScriptMessage({{"type", "quitApp"}}, "file:///index.html");
  EXPECT_EQ(platform.app.terminations, 0);
}

// The fallback is 900 high, against 875 with the fake's own screen, so the two cases cannot be
// mistaken for each other.
TEST_F(AppLaunch, NoScreenGivesTheFallbackFrame) {
  platform.screenList.mainIndex.reset();
  auto app = launch();
  EXPECT_EQ(platform.window->frame(), (Rect{0, 0, 1440, 900}));
}

TEST_F(AppLaunch, WebViewGetsTheBridgeForThisPlatform) {
  auto app = launch();
  const auto& setup = platform.webView->setup;
  EXPECT_EQ(setup.messageHandlerName, "moku");
  EXPECT_THAT(setup.bridgeScript, HasSubstr("platform: 'linux'"));
  EXPECT_EQ(setup.pageFolder, temp.path() / "Moku.app/Resources/web");
}

TEST_F(AppLaunch, MessagesFromThePageAreServed) {
  auto app = launch();
  auto& delegate = *platform.webViewDelegate;

  // false makes the window take the mouse, and the string "Yes" makes it ignore the mouse again,
  // so a value that is not a boolean has an effect too.
  delegate.didReceiveScriptMessage({{"type", "setIgnoreMouse"}, {"value", false}}, pageUri());
  EXPECT_FALSE(platform.window->ignoresMouseEvents());
  delegate.didReceiveScriptMessage({{"type", "setIgnoreMouse"}, {"value", "Yes"}}, pageUri());
  EXPECT_TRUE(platform.window->ignoresMouseEvents());

  // Drops the entries from startup, so that the exact comparison sees only what focusWindow does.
  // The sender is another page in a subfolder: messages are served from within the web folder, not
  // just from index.html.
  platform.log.clear();
  delegate.didReceiveScriptMessage({{"type", "focusWindow"}}, pageUri("sub/other.html"));
  EXPECT_THAT(platform.log, ElementsAre("activateIgnoringOtherApps", "window.makeKeyAndOrderFront"));
  EXPECT_TRUE(platform.window->ignoresMouseEvents());  // focus leaves the pass-through alone
  EXPECT_FALSE(app->isHiddenByUser);

  delegate.didReceiveScriptMessage({{"type", "quitApp"}}, pageUri());
  EXPECT_EQ(platform.app.terminations, 1);
}

// The last address is the telling one: it lies inside the bundle, but one level above the web
// folder, so being part of the bundle is not enough. Both messages would leave a trace if served,
// one in the count of terminations and the other in the window's mouse setting.
TEST_F(AppLaunch, MessagesFromAnyOtherDocumentAreIgnored) {
  auto app = launch();
  const std::string strangers[] = {"https://example.com/", "file:///tmp/evil.html", "about:blank", "",
                                   "file://" + (temp.path() / "Moku.app/Resources/index.html").string()};
  for (const auto& uri : strangers) {
    platform.webViewDelegate->didReceiveScriptMessage({{"type", "quitApp"}}, uri);
    platform.webViewDelegate->didReceiveScriptMessage({{"type", "setIgnoreMouse"}, {"value", false}}, uri);
  }
  EXPECT_EQ(platform.app.terminations, 0);
  EXPECT_TRUE(platform.window->ignoresMouseEvents());
}

TEST_F(AppLaunch, FileDragHoverSetsTheFlagThenTellsThePage) {
  auto app = launch();
  auto* dropTarget = platform.webView->dragDestination;
  ASSERT_NE(dropTarget, nullptr);
  // The offer has the shape of a URI list, with its line ended by CR and LF.
  EXPECT_EQ(dropTarget->draggingEntered(DragOffer{"file:///tmp/a.txt\r\n", std::nullopt}), DragOperation::Move);
  EXPECT_TRUE(app->isFileDragHovering);
  dropTarget->draggingExited();
  EXPECT_FALSE(app->isFileDragHovering);
  // Two scripts in this order, one for entering and one for leaving. The && in each lets a page
  // that has not defined the hook ignore the call without an error.
  EXPECT_THAT(platform.webView->scripts,
              ElementsAre("window.__mokuOnFileDragHover && window.__mokuOnFileDragHover(true)",
                          "window.__mokuOnFileDragHover && window.__mokuOnFileDragHover(false)"));
}

TEST_F(AppLaunch, EditingShortcutsReachTheWebView) {
  auto app = launch();
  auto& delegate = *platform.webViewDelegate;
  EXPECT_TRUE(delegate.performKeyEquivalent(modifier::Command, "v"));
  // With Shift the key arrives as a capital letter, and it must still be recognised as redo.
  EXPECT_TRUE(delegate.performKeyEquivalent(modifier::Command | modifier::Shift, "Z"));
  EXPECT_FALSE(delegate.performKeyEquivalent(modifier::Command | modifier::Option, "c"));
  // Only two commands: the shortcut with Option was turned down before it reached the web view.
  EXPECT_THAT(platform.webView->editingCommands, ElementsAre(EditAction::Paste, EditAction::Redo));
  // Whatever the web view answers is the answer; there is no second try.
  platform.webView->editingCommandsSucceed = false;
  EXPECT_FALSE(delegate.performKeyEquivalent(modifier::Command, "a"));
}

// Timers are watched through the mouse queries they cause during one second of the fake queue's
// time. The first check proves that the number moves without a menu; otherwise the zero measured
// later would say nothing about the hold.
TEST_F(AppLaunch, ThePageContextMenuHoldsTheTimersUntilItCloses) {
  auto app = launch();
  auto& delegate = *platform.webViewDelegate;
  const auto ticksWhileOpen = [&] {
    const int before = platform.mouse.queries;
    platform.queue.advance(std::chrono::seconds(1));
    return platform.mouse.queries - before;
  };
  ASSERT_GT(ticksWhileOpen(), 0);

  // A menu with nothing to keep does not open and holds nothing.
  EXPECT_THAT(delegate.willOpenMenu({EditAction::Other}), ElementsAre(false));
  EXPECT_EQ(platform.queue.holds, 0);

  // The answer has one flag per item, in the order given: Other is dropped and Copy kept. One kept
  // item is enough for the menu to open and take the hold.
  EXPECT_THAT(delegate.willOpenMenu({EditAction::Other, EditAction::Copy}), ElementsAre(false, true));
  EXPECT_EQ(platform.queue.holds, 1);
  EXPECT_EQ(ticksWhileOpen(), 0);
  // If each notice took a hold of its own, the single close below would leave the timers stopped.
  delegate.willOpenMenu({EditAction::Paste});  // a second notice: still one hold
  EXPECT_EQ(platform.queue.holds, 1);
  delegate.didCloseMenu();
  EXPECT_EQ(platform.queue.holds, 0);
  EXPECT_GT(ticksWhileOpen(), 0);
  delegate.didCloseMenu();  // a stray notice changes nothing
  EXPECT_EQ(platform.queue.holds, 0);
}

// Pages under the web folder stay in the view, web links the user follows go to the browser, and
// the rest is refused. The decision itself opens the link through the platform, so the list of
// opened addresses is checked as well as the returned policy.
TEST_F(AppLaunch, NavigationKeepsThePageAndSendsTheUsersWebLinksToTheBrowser) {
  auto app = launch();
  auto& delegate = *platform.webViewDelegate;
  using T = NavigationType;
  EXPECT_EQ(delegate.decidePolicyForNavigationAction({pageUri(), T::Other, false, false}), NavigationPolicy::Allow);
  // A fragment does not make it another page, even when it comes from a clicked link.
  EXPECT_EQ(delegate.decidePolicyForNavigationAction({pageUri("index.html#top"), T::LinkClicked, true, false}),
            NavigationPolicy::Allow);
  EXPECT_EQ(delegate.decidePolicyForNavigationAction({"about:blank", T::Other, false, false}),
            NavigationPolicy::Refuse);
  EXPECT_EQ(delegate.decidePolicyForNavigationResponse({pageUri("second.html"), true}), NavigationPolicy::Allow);
  // A web address that turns up as a response is refused and not passed to the browser.
  EXPECT_EQ(delegate.decidePolicyForNavigationResponse({"https://example.com/", true}), NavigationPolicy::Refuse);
  EXPECT_EQ(delegate.decidePolicyForNavigationAction({"mailto:a@example.com", T::LinkClicked, true, false}),
            NavigationPolicy::Refuse);
  // Checked before the web links below, to show that none of the decisions so far opened anything,
  // the clicked mailto link included.
  EXPECT_TRUE(platform.app.openedURLs.empty());

  EXPECT_EQ(delegate.decidePolicyForNavigationAction({"https://example.com/a", T::LinkClicked, true, false}),
            NavigationPolicy::OpenInBrowser);
  // Not marked as a clicked link, yet it goes to the browser too; plain http is treated like
  // https.
  EXPECT_EQ(delegate.decidePolicyForNavigationAction({"http://example.com/b", T::Other, true, true}),
            NavigationPolicy::OpenInBrowser);
  EXPECT_THAT(platform.app.openedURLs, ElementsAre("https://example.com/a", "http://example.com/b"));
}

// Two wakes give two scripts: they are not merged, and the observer stays in place after the
// first.
TEST_F(AppLaunch, WakeTellsThePageEachTime) {
  auto app = launch();
  platform.app.wake();
  platform.app.wake();
  EXPECT_THAT(platform.webView->scripts, ElementsAre("window.__mokuOnSystemWake && window.__mokuOnSystemWake()",
                                                     "window.__mokuOnSystemWake && window.__mokuOnSystemWake()"));
}

}  // namespace
}  // namespace moku

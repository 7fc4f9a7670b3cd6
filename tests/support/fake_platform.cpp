/*
 * Stands in for the desktop in tests: requests are recorded instead of carried out, and the test
 * plays the user, the window manager and the page through plain fields and kept callbacks. The
 * platform's factories give the caller ownership of each new fake and keep a bare pointer through
 * which the test reaches it. The window, web view, status item and main queue write to the
 * platform's one log, so a test can check the order of calls across them. Frame changes, scripts
 * and editing commands go to lists of their own instead.
 */
#include "fake_platform.h"

#include <stdexcept>
#include <utility>

namespace moku::testing {

bool FakeApplication::claimSingleInstance(const std::string& identifier) {
  log_.push_back("claimSingleInstance " + identifier);
  return !anotherCopyRuns;
}

void FakeApplication::terminate() {
  log_.push_back("terminate");
  ++terminations;
}

void FakeApplication::observeWake(std::function<void()> woke) {
  log_.push_back("observeWake");
  wakeObserver = std::move(woke);
}

std::optional<Screen> FakeScreens::mainScreen() const {
  // An index past the end counts as no main screen, so a test may shorten the list without
  // touching the index.
  if (!mainIndex || *mainIndex >= list.size()) return std::nullopt;
  return list[*mainIndex];
}

void FakeScreens::observeChanges(std::function<void()> changed) {
  log_.push_back("observeScreenChanges");
  changeObserver = std::move(changed);
}

// The asked frame holds at once and does not call the observer. A window manager's differing
// answer arrives only when the queue runs, so until then the caller reads back what it asked for.
void FakeWindow::setFrame(const Rect& frame) {
  frame_ = frame;
  ++frameChanges;
  askedFrames.push_back(frame);
  if (!windowManager) return;
  if (const auto answer = windowManager(frame)) {
    // The task keeps a bare pointer, so the window must live until the queue has run it.
    queue_.post([this, answer = *answer] { placeByWindowManager(answer); });
  }
}

void FakeWindow::placeByWindowManager(const Rect& frame) {
  if (frame == frame_) return;
  frame_ = frame;
  if (frameObserver) frameObserver();
}

void FakeWindow::setIgnoresMouseEvents(bool ignore) {
  log_.push_back(ignore ? "window.setIgnoresMouseEvents true" : "window.setIgnoresMouseEvents false");
  ignoresMouse = ignore;
  // Either value drops the region: after a region of two rectangles, passing false leaves none
  // set, not those two.
  region.reset();
  ++ignoreChanges;
}

// An empty list means no part takes the mouse; none means no region is set.
std::optional<std::vector<Rect>> FakeWindow::inputRegion() const {
  if (ignoresMouse) return std::vector<Rect>{};
  return region;
}

void FakeWindow::setInputRegion(const std::vector<Rect>& rects) {
  log_.push_back("window.setInputRegion " + std::to_string(rects.size()));
  // No rectangles is the same as ignoring the mouse, and a non-empty region ends an earlier
  // ignore.
  ignoresMouse = rects.empty();
  region = rects.empty() ? std::nullopt : std::optional(rects);
  ++regionChanges;
}

void FakeWindow::orderFrontRegardless() {
  log_.push_back("window.orderFrontRegardless");
  visible = true;
}

void FakeWindow::orderOut() {
  log_.push_back("window.orderOut");
  visible = false;
  key = false;
}

void FakeWindow::makeKeyAndOrderFront() {
  log_.push_back("window.makeKeyAndOrderFront");
  visible = true;
  key = true;
}

void FakeWebView::evaluateJavaScript(const std::string& script,
                                     std::function<void(const ScriptAnswer&)> completion) {
  scripts.push_back(script);
  pending.push_back(std::move(completion));
}

void FakeWebView::answer(const ScriptAnswer& value) {
  // Answers go to the oldest waiting script, and one must be waiting. It leaves the queue before
  // it is called, so a completion may evaluate further scripts.
  auto completion = std::move(pending.front());
  pending.pop_front();
  completion(value);
}

void FakeWebView::loadFile(const std::filesystem::path& file, const std::filesystem::path& readAccessFolder) {
  log_.push_back("webView.loadFile " + file.string());
  loaded = {file, readAccessFolder};
}

bool FakeWebView::performEditingCommand(EditAction action) {
  editingCommands.push_back(action);
  return editingCommandsSucceed;
}

std::optional<std::size_t> FakeDialogs::runModal(const MessageDialog& dialog) {
  log_.push_back("dialogs.runModal " + dialog.message);
  shown.push_back(dialog);
  // Runs inside the call, as a modal dialog blocks its caller; the dialog is already in the list
  // of those shown.
  if (whileOpen) return whileOpen(dialog);
  return 0;
}

bool FakeTrash::trashItem(const std::filesystem::path& item) {
  log_.push_back("trash.trashItem " + item.string());
  if (failing.contains(item)) return false;
  trashed.push_back(item);
  return true;
}

void FakeFileChooser::begin(const OpenPanel& panel, Completion completion) {
  log_.push_back("fileChooser.begin " + panel.prompt);
  panels.push_back(panel);
  completions.push_back(std::move(completion));
}

void FakeFileChooser::finish(std::size_t index, bool confirmed, const std::vector<std::string>& uris) {
  // Leaves an empty slot, so other panels keep their index and a second finish throws. Moving it
  // out first also lets the completion begin another panel.
  auto completion = std::exchange(completions.at(index), nullptr);
  if (!completion) throw std::logic_error("a panel answers once");
  completion(confirmed, uris);
}

bool FakeStatusItem::setImage(const std::filesystem::path& png, double width, double height) {
  std::error_code ec;
  // A missing file is refused without a log line, and the former image and size stay.
  if (!std::filesystem::is_regular_file(png, ec)) return false;
  log_.push_back("statusItem.setImage " + png.string());
  image = png;
  imageWidth = width;
  imageHeight = height;
  return true;
}

void FakeStatusItem::setTitle(const std::string& text) {
  log_.push_back("statusItem.setTitle " + text);
  title = text;
}

void FakeStatusItem::setToolTip(const std::string& text) {
  log_.push_back("statusItem.setToolTip " + text);
  toolTip = text;
}

void FakeStatusItem::setMenu(const std::vector<MenuEntry>& entries) {
  log_.push_back("statusItem.setMenu");
  menu = entries;
}

void FakeStatusItem::choose(const std::string& itemTitle) {
  for (std::size_t i = 0; i < menu.size(); ++i) {
    // With equal titles the first entry wins.
    if (!menu[i].separator && menu[i].title == itemTitle) return choose(i);
  }
  throw std::out_of_range("no menu item titled " + itemTitle);
}

FakePlatform::FakePlatform() {
  queue.log = &log;
  screenList.list = {Screen{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}}};
}

std::unique_ptr<PetWindow> FakePlatform::createWindow(const Rect& frame) {
  log.push_back("createWindow");
  auto created = std::make_unique<FakeWindow>(log, queue, frame);
  window = created.get();
  return created;
}

std::unique_ptr<PetWebView> FakePlatform::createWebView(PetWindow&, const WebViewSetup& setup,
                                                        PetWebViewDelegate& delegate) {
  log.push_back("createWebView");
  auto created = std::make_unique<FakeWebView>(log, setup);
  webView = created.get();
  webViewDelegate = &delegate;
  return created;
}

std::unique_ptr<StatusItem> FakePlatform::createStatusItem(StatusItemDelegate& delegate) {
  log.push_back("createStatusItem");
  auto created = std::make_unique<FakeStatusItem>(log, delegate);
  statusItem = created.get();
  return created;
}

std::unique_ptr<net::UrlSession> FakePlatform::makeUrlSession(const net::SessionOptions& options) {
  log.push_back("makeUrlSession");
  urlSessionOptions.push_back(options);
  // A factory's session is not listed, though its options are, so the two lists can differ in
  // length.
  if (urlSessionFactory) return urlSessionFactory(options);
  auto session = std::make_unique<FakeUrlSession>();
  urlSessions.push_back(session.get());
  return session;
}

bool FakeShellExtension::enable() {
  log_.push_back("shell.enable");
  // Later reads of the facts see the extension active; a refusal leaves them unchanged.
  if (enables) facts.extension = ExtensionState::Active;
  return enables;
}

bool FakeShellExtension::launch() {
  log_.push_back("shell.launch");
  return launches;
}

void FakeShellExtension::rememberAsked() {
  log_.push_back("shell.rememberAsked");
  facts.asked = true;
}

void FakeShellExtension::rememberTold() {
  log_.push_back("shell.rememberTold");
  facts.toldThisLogin = true;
}

}  // namespace moku::testing

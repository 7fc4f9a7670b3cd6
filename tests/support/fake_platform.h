#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_desktop.h"
#include "fake_audio.h"
#include "fake_main_queue.h"
#include "fake_url_session.h"
#include "fake_worker_pool.h"
#include "platform/platform.h"

namespace moku::testing {

// What the fakes were asked to do, in order, e.g. "claimSingleInstance com.x".
using CallLog = std::vector<std::string>;

class FakeApplication : public Application {
 public:
  explicit FakeApplication(CallLog& log) : log_(log) {}

  std::filesystem::path executablePath() const override { return executable; }
  std::filesystem::path homeDirectory() const override { return home; }
  std::filesystem::path temporaryDirectory() const override { return temporary; }
  std::filesystem::path runtimeDirectory() const override { return runtime; }
  std::string platformName() const override { return platform; }
  std::int64_t processIdentifier() const override { return pid; }
  bool claimSingleInstance(const std::string& identifier) override;
  void setAccessoryPolicy() override { log_.push_back("setAccessoryPolicy"); }
  void activateIgnoringOtherApps() override { log_.push_back("activateIgnoringOtherApps"); }
  void openURL(const std::string& url) override { openedURLs.push_back(url); }
  void terminate() override;
  void observeWake(std::function<void()> woke) override;

  void wake() { wakeObserver(); }

  std::filesystem::path executable = "/nowhere/bin/moku";
  std::filesystem::path home = "/home/someone";
  std::filesystem::path temporary = "/nowhere/tmp";
  std::filesystem::path runtime = "/nonexistent/run/user/1000";
  std::string platform = "linux";
  std::int64_t pid = 4242;
  bool anotherCopyRuns = false;
  int terminations = 0;
  std::vector<std::string> openedURLs;  // handed to the default browser, in order
  std::function<void()> wakeObserver;

 private:
  CallLog& log_;
};

class FakeScreens : public Screens {
 public:
  explicit FakeScreens(CallLog& log) : log_(log) {}

  std::vector<Screen> screens() const override { return list; }
  std::optional<Screen> mainScreen() const override;
  void observeChanges(std::function<void()> changed) override;

  void change() { changeObserver(); }

  std::vector<Screen> list;
  std::optional<std::size_t> mainIndex = 0;  // none: no main screen
  std::function<void()> changeObserver;

 private:
  CallLog& log_;
};

class FakeWindow : public PetWindow {
 public:
  FakeWindow(CallLog& log, FakeMainQueue& queue, Rect frame) : log_(log), queue_(queue), frame_(frame) {}

  Rect frame() const override { return frame_; }
  void setFrame(const Rect& frame) override;
  void observeFrameChanges(std::function<void()> changed) override { frameObserver = std::move(changed); }
  bool ignoresMouseEvents() const override { return ignoresMouse; }
  void setIgnoresMouseEvents(bool ignore) override;
  std::optional<std::vector<Rect>> inputRegion() const override;
  void setInputRegion(const std::vector<Rect>& region) override;
  void orderFrontRegardless() override;
  void orderOut() override;
  void makeKeyAndOrderFront() override;

  // The window manager's side: it gives the window `frame` (placing it on showing it, or
  // moving it), and the observer hears of it when that is not the frame it had.
  void placeByWindowManager(const Rect& frame);
  // The window manager's answer to each frame asked for, arriving as a posted task; none:
  // it grants what was asked.
  std::function<std::optional<Rect>(const Rect& asked)> windowManager;

  bool ignoresMouse = false;
  // The rectangles that take the mouse while not ignoring it; none: the whole window.
  std::optional<std::vector<Rect>> region;
  int regionChanges = 0;
  bool visible = false;
  bool key = false;
  int frameChanges = 0;
  int ignoreChanges = 0;
  std::vector<Rect> askedFrames;  // every setFrame, in order
  std::function<void()> frameObserver;

 private:
  CallLog& log_;
  FakeMainQueue& queue_;
  Rect frame_;
};

class FakeWebView : public PetWebView {
 public:
  FakeWebView(CallLog& log, WebViewSetup setup) : setup(std::move(setup)), log_(log) {}

  void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
  void evaluateJavaScript(const std::string& script, std::function<void(const ScriptAnswer&)> completion) override;
  void loadFile(const std::filesystem::path& file, const std::filesystem::path& readAccessFolder) override;
  bool performEditingCommand(EditAction action) override;
  void setDragDestination(DragDestination* destination) override { dragDestination = destination; }

  // Answers the oldest evaluation still waiting for its result.
  void answer(const ScriptAnswer& value);
  std::size_t pendingAnswers() const { return pending.size(); }

  WebViewSetup setup;
  std::vector<std::string> scripts;  // every script evaluated, in order
  std::deque<std::function<void(const ScriptAnswer&)>> pending;
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> loaded;
  std::vector<EditAction> editingCommands;
  bool editingCommandsSucceed = true;
  DragDestination* dragDestination = nullptr;

 private:
  CallLog& log_;
};

class FakePointer : public Pointer {
 public:
  PointerState state() const override {
    ++queries;
    return now;
  }
  bool knowsGlobalLocation() const override { return knowsLocation; }

  bool knowsLocation = true;  // false: a Wayland session
  PointerState now;  // what the next query answers
  mutable int queries = 0;
};

class FakeDialogs : public Dialogs {
 public:
  explicit FakeDialogs(CallLog& log) : log_(log) {}

  std::optional<std::size_t> runModal(const MessageDialog& dialog) override;

  std::vector<MessageDialog> shown;
  // Runs while the dialog is up, standing in for the user; its result is the answer.
  std::function<std::optional<std::size_t>(const MessageDialog&)> whileOpen;

 private:
  CallLog& log_;
};

// A Trash that remembers what it was given; nothing on disk changes.
class FakeTrash : public Trash {
 public:
  explicit FakeTrash(CallLog& log) : log_(log) {}

  bool trashItem(const std::filesystem::path& item) override;

  std::vector<std::filesystem::path> trashed;  // every item moved, in order
  std::set<std::filesystem::path> failing;     // items that cannot be moved

 private:
  CallLog& log_;
};

// Panels stay up until the test finishes them, the way a user answers later.
class FakeFileChooser : public FileChooser {
 public:
  explicit FakeFileChooser(CallLog& log) : log_(log) {}

  using Completion = std::function<void(bool confirmed, const std::vector<std::string>& uris)>;
  void begin(const OpenPanel& panel, Completion completion) override;

  // The user answers the panel begun `index`-th.
  void finish(std::size_t index, bool confirmed, const std::vector<std::string>& uris);

  std::vector<OpenPanel> panels;  // every panel begun, in order
  std::vector<Completion> completions;

 private:
  CallLog& log_;
};

class FakeStatusItem : public StatusItem {
 public:
  FakeStatusItem(CallLog& log, StatusItemDelegate& delegate) : delegate(delegate), log_(log) {}

  // Loads only what exists, like the real one.
  bool setImage(const std::filesystem::path& png, double width, double height) override;
  void setTitle(const std::string& text) override;
  void setToolTip(const std::string& text) override;
  void setMenu(const std::vector<MenuEntry>& entries) override;
  void setItemTitle(std::size_t item, const std::string& text) override { menu.at(item).title = text; }
  void setItemChecked(std::size_t item, bool checked) override { menu.at(item).checkMark = checked; }

  // The user's side: open the menu, choose an item by position or title, close it.
  void open() { delegate.menuWillOpen(); }
  void choose(std::size_t item) { delegate.menuCommandChosen(menu.at(item).command, item); }
  void choose(const std::string& itemTitle);
  void close() { delegate.menuDidClose(); }

  StatusItemDelegate& delegate;
  std::optional<std::filesystem::path> image;
  double imageWidth = 0;
  double imageHeight = 0;
  std::optional<std::string> title;
  std::optional<std::string> toolTip;
  std::vector<MenuEntry> menu;

 private:
  CallLog& log_;
};

// Notes what it was asked to start and starts nothing.
class FakeProcesses : public Processes {
 public:
  struct Started {
    std::string program;
    std::vector<std::string> arguments;
  };
  bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override {
    started.push_back({program, arguments});
    return startSucceeds;
  }

  std::vector<Started> started;
  bool startSucceeds = true;
};

// A session as the test sets it; notes what it was asked to do in the call log.
class FakeShellExtension : public ShellExtension {
 public:
  explicit FakeShellExtension(CallLog& log) : log_(log) {}

  ShellSession session() override { return facts; }
  bool enable() override;
  bool launch() override;
  void rememberAsked() override;
  void rememberTold() override;

  ShellSession facts;  // none of GNOME Shell by default
  bool enables = true;
  bool launches = true;

 private:
  CallLog& log_;
};

class FakePlatform : public Platform {
 public:
  FakePlatform();

  Application& application() override { return app; }
  MainQueue& mainQueue() override { return queue; }
  Screens& screens() override { return screenList; }
  Pointer& pointer() override { return mouse; }
  Dialogs& dialogs() override { return alerts; }
  WorkerPool& workers() override { return pool; }
  Trash& trash() override { return trashCan; }
  FileChooser& fileChooser() override { return chooser; }
  WindowList& windowList() override { return windows; }
  KeyActivity& keyActivity() override { return keys; }
  AudioInput& audioInput() override { return audio; }
  SpeechRecognition& speechRecognition() override { return speech; }
  Processes& processes() override { return programs; }
  ShellExtension& shellExtension() override { return shell; }
  std::vector<RenderNode> renderNodes() override { return gpuNodes; }
  std::unique_ptr<PetWindow> createWindow(const Rect& frame) override;
  std::unique_ptr<PetWebView> createWebView(PetWindow& window, const WebViewSetup& setup,
                                            PetWebViewDelegate& delegate) override;
  std::unique_ptr<StatusItem> createStatusItem(StatusItemDelegate& delegate) override;
  // A FakeUrlSession (noted in `urlSessions`), or what `urlSessionFactory` makes when set
  // (a real session against a loopback server, say).
  std::unique_ptr<net::UrlSession> makeUrlSession(const net::SessionOptions& options) override;

  CallLog log;
  FakeApplication app{log};
  FakeMainQueue queue;
  FakeScreens screenList{log};
  FakePointer mouse;
  FakeDialogs alerts{log};
  FakeWorkerPool pool;
  FakeTrash trashCan{log};
  FakeFileChooser chooser{log};
  FakeWindowList windows;
  FakeKeyActivity keys{queue};
  FakeAudioInput audio;
  FakeSpeechRecognition speech;
  FakeProcesses programs;
  FakeShellExtension shell{log};
  std::vector<FakeUrlSession*> urlSessions;  // owned by the logic once made
  std::vector<net::SessionOptions> urlSessionOptions;
  std::function<std::unique_ptr<net::UrlSession>(const net::SessionOptions&)> urlSessionFactory;
  std::vector<RenderNode> gpuNodes;  // none: a machine without a GPU
  FakeWindow* window = nullptr;  // owned by the logic once created
  FakeWebView* webView = nullptr;
  PetWebViewDelegate* webViewDelegate = nullptr;
  FakeStatusItem* statusItem = nullptr;
};

}  // namespace moku::testing

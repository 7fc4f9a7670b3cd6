#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_main_queue.h"
#include "platform/platform.h"

namespace moku::testing {

// What the fakes were asked to do, in order, e.g. "claimSingleInstance com.x".
using CallLog = std::vector<std::string>;

class FakeApplication : public Application {
 public:
  explicit FakeApplication(CallLog& log) : log_(log) {}

  std::filesystem::path executablePath() const override { return executable; }
  std::filesystem::path homeDirectory() const override { return home; }
  std::string platformName() const override { return "linux"; }
  bool claimSingleInstance(const std::string& identifier) override;
  void setAccessoryPolicy() override { log_.push_back("setAccessoryPolicy"); }
  void activateIgnoringOtherApps() override { log_.push_back("activateIgnoringOtherApps"); }
  void terminate() override;
  void observeWake(std::function<void()> woke) override;

  void wake() { wakeObserver(); }

  std::filesystem::path executable = "/nowhere/bin/moku";
  std::filesystem::path home = "/home/someone";
  bool anotherCopyRuns = false;
  int terminations = 0;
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
  FakeWindow(CallLog& log, Rect frame) : log_(log), frame_(frame) {}

  Rect frame() const override { return frame_; }
  void setFrame(const Rect& frame) override;
  bool ignoresMouseEvents() const override { return ignoresMouse; }
  void setIgnoresMouseEvents(bool ignore) override;
  void orderFrontRegardless() override;
  void orderOut() override;
  void makeKeyAndOrderFront() override;

  bool ignoresMouse = false;
  bool visible = false;
  bool key = false;
  int frameChanges = 0;
  int ignoreChanges = 0;

 private:
  CallLog& log_;
  Rect frame_;
};

class FakeWebView : public PetWebView {
 public:
  FakeWebView(CallLog& log, WebViewSetup setup) : setup(std::move(setup)), log_(log) {}

  void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
  void evaluateJavaScript(const std::string& script, std::function<void(const ScriptAnswer&)> completion) override;
  void loadFile(const std::filesystem::path& file, const std::filesystem::path& readAccessFolder) override;
  bool performEditingCommand(EditAction action) override;

  // Answers the oldest evaluation still waiting for its result.
  void answer(const ScriptAnswer& value);
  std::size_t pendingAnswers() const { return pending.size(); }

  WebViewSetup setup;
  std::vector<std::string> scripts;  // every script evaluated, in order
  std::deque<std::function<void(const ScriptAnswer&)>> pending;
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> loaded;
  std::vector<EditAction> editingCommands;
  bool editingCommandsSucceed = true;

 private:
  CallLog& log_;
};

class FakePlatform : public Platform {
 public:
  FakePlatform();

  Application& application() override { return app; }
  MainQueue& mainQueue() override { return queue; }
  Screens& screens() override { return screenList; }
  std::unique_ptr<PetWindow> createWindow(const Rect& frame) override;
  std::unique_ptr<PetWebView> createWebView(PetWindow& window, const WebViewSetup& setup,
                                            PetWebViewDelegate& delegate) override;

  CallLog log;
  FakeApplication app{log};
  FakeMainQueue queue;
  FakeScreens screenList{log};
  FakeWindow* window = nullptr;  // owned by the logic once created
  FakeWebView* webView = nullptr;
  PetWebViewDelegate* webViewDelegate = nullptr;
};

}  // namespace moku::testing

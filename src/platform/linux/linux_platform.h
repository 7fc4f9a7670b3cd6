#pragma once

#include <functional>
#include <memory>

#include "platform/platform.h"

typedef struct _GdkDisplay GdkDisplay;

namespace moku::linux_desktop {

// The real desktop: GTK 3 on X11, WebKitGTK, GIO. Built once by the entry point.
class LinuxPlatform : public Platform {
 public:
  LinuxPlatform();
  ~LinuxPlatform() override;

  // Connects to the display; false when there is none.
  bool open();
  // Runs `launched` once the event loop runs, then the loop until terminate. Answers the
  // process's exit status.
  int run(const std::function<void()>& launched);

  Application& application() override;
  MainQueue& mainQueue() override;
  Screens& screens() override;
  Pointer& pointer() override;
  Dialogs& dialogs() override;
  WorkerPool& workers() override;
  Trash& trash() override;
  FileChooser& fileChooser() override;
  WindowList& windowList() override;
  KeyActivity& keyActivity() override;
  AudioInput& audioInput() override;
  SpeechRecognition& speechRecognition() override;
  Processes& processes() override;
  ShellExtension& shellExtension() override;
  std::vector<RenderNode> renderNodes() override;
  std::unique_ptr<PetWindow> createWindow(const Rect& frame) override;
  std::unique_ptr<PetWebView> createWebView(PetWindow& window, const WebViewSetup& setup,
                                            PetWebViewDelegate& delegate) override;
  std::unique_ptr<StatusItem> createStatusItem(StatusItemDelegate& delegate) override;
  std::unique_ptr<net::UrlSession> makeUrlSession(const net::SessionOptions& options) override;

 private:
  struct Desktop;
  void openDesktopWatchers(GdkDisplay* display);
  bool openShellLink();
  std::unique_ptr<Desktop> desktop_;
};

}  // namespace moku::linux_desktop

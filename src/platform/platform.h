#pragma once

#include <memory>
#include <vector>

#include "platform/application.h"
#include "platform/audio_input.h"
#include "platform/dialogs.h"
#include "platform/file_chooser.h"
#include "platform/geometry.h"
#include "platform/graphics.h"
#include "platform/key_activity.h"
#include "platform/main_queue.h"
#include "platform/pet_web_view.h"
#include "platform/pet_window.h"
#include "platform/pointer.h"
#include "platform/processes.h"
#include "platform/screens.h"
#include "platform/shell_extension.h"
#include "platform/speech_recognition.h"
#include "platform/status_item.h"
#include "platform/trash.h"
#include "platform/window_list.h"
#include "platform/worker_pool.h"
#include "net/url_session.h"

namespace moku {

// Everything the logic needs from the desktop. The Linux layer builds the real one; the
// tests build fakes.
class Platform {
 public:
  virtual ~Platform() = default;

  virtual Application& application() = 0;
  virtual MainQueue& mainQueue() = 0;
  virtual Screens& screens() = 0;
  virtual Pointer& pointer() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual WorkerPool& workers() = 0;
  virtual Trash& trash() = 0;
  virtual FileChooser& fileChooser() = 0;
  // The other applications' windows; walked on a worker.
  virtual WindowList& windowList() = 0;
  virtual KeyActivity& keyActivity() = 0;
  virtual AudioInput& audioInput() = 0;
  virtual SpeechRecognition& speechRecognition() = 0;
  virtual Processes& processes() = 0;
  // Moku's GNOME Shell extension; a session without GNOME Shell says so.
  virtual ShellExtension& shellExtension() = 0;

  // The machine's GPU render nodes, looked at when asked.
  virtual std::vector<RenderNode> renderNodes() = 0;

  virtual std::unique_ptr<PetWindow> createWindow(const Rect& frame) = 0;
  // The web view fills `window` from now on.
  virtual std::unique_ptr<PetWebView> createWebView(PetWindow& window, const WebViewSetup& setup,
                                                    PetWebViewDelegate& delegate) = 0;
  // The item shows in the status area until the handle is destroyed.
  virtual std::unique_ptr<StatusItem> createStatusItem(StatusItemDelegate& delegate) = 0;
  // A new HTTP session with its own connections and cookies (the real one is libcurl's on
  // every desktop; tests script their own).
  virtual std::unique_ptr<net::UrlSession> makeUrlSession(const net::SessionOptions& options) = 0;
};

}  // namespace moku

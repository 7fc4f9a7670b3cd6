#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/drag_destination.h"

namespace moku {

// The editing commands a key equivalent or a context-menu item can stand for.
enum class EditAction { Undo, Redo, Cut, Copy, Paste, SelectAll, Other };

// Modifier flags of a key event, in the roles the editing shortcuts know. On Linux the
// Control key plays the role of Command.
namespace modifier {
inline constexpr std::uint32_t CapsLock = 0x10000;
inline constexpr std::uint32_t Shift = 0x20000;
inline constexpr std::uint32_t Control = 0x40000;
inline constexpr std::uint32_t Option = 0x80000;
inline constexpr std::uint32_t Command = 0x100000;
inline constexpr std::uint32_t NumericPad = 0x200000;
inline constexpr std::uint32_t Function = 0x800000;
inline constexpr std::uint32_t DeviceIndependentMask = 0xffff0000;
}  // namespace modifier

// How the web view draws. Gpu: WebKit's accelerated defaults. Software: there is no GPU,
// so WebKit paints and composites on the CPU, and composites only the part of the window
// that changed where its version does that correctly.
enum class RenderPath { Gpu, Software };

// What the web view needs to know when it is built.
struct WebViewSetup {
  std::string bridgeScript;        // runs at document start, top frame, own page only
  std::string messageHandlerName;  // the page posts to window.webkit.messageHandlers.<name>
  // Documents from this folder are the application's own page; no other document gets the
  // bridge or is heard. None: no page is ever trusted.
  std::optional<std::filesystem::path> pageFolder;
  // Folder name for the persistent website data (under the user's data folder).
  std::string dataFolderName;
  RenderPath renderPath = RenderPath::Gpu;
};

// Why the web view is about to load a document.
enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct NavigationAction {
  std::string uri;
  NavigationType type = NavigationType::Other;
  bool userGesture = false;  // the user's own click or key started it
  bool newWindow = false;    // meant for a window of its own
};

// A document's response, before the web view shows it.
struct NavigationResponse {
  std::string uri;
  bool forMainFrame = false;  // the top frame's document, not a sub-frame's or a resource
};

// Allow: the web view goes on. OpenInBrowser and Refuse: it stops there.
enum class NavigationPolicy { Allow, OpenInBrowser, Refuse };

// The evaluated value of a script: a JSON value (booleans and numbers as such), or none
// when the evaluation failed.
using ScriptAnswer = std::optional<nlohmann::json>;

class PetWebView {
 public:
  virtual ~PetWebView() = default;

  // Evaluated in the order issued; the result is dropped.
  virtual void evaluateJavaScript(const std::string& script) = 0;
  // The completion runs once, on the main thread.
  virtual void evaluateJavaScript(const std::string& script,
                                  std::function<void(const ScriptAnswer&)> completion) = 0;

  virtual void loadFile(const std::filesystem::path& file,
                        const std::filesystem::path& readAccessFolder) = 0;

  // Sends an editing command to the focused element; true when it was performed.
  virtual bool performEditingCommand(EditAction action) = 0;

  // Where drags over the view go from now on; none: every drag is refused. The web
  // content never sees a drag or a drop.
  virtual void setDragDestination(DragDestination* destination) = 0;
};

// Events of the web view, delivered on the main thread.
class PetWebViewDelegate {
 public:
  virtual ~PetWebViewDelegate() = default;

  // A message posted to the handler, with the address of the document that posted it.
  // Messages from sub-frames never arrive here.
  virtual void didReceiveScriptMessage(const nlohmann::json& body, const std::string& documentUri) = 0;

  // A key press that may be an editing shortcut; false hands it to the default handling.
  virtual bool performKeyEquivalent(std::uint32_t modifierFlags, const std::string& key) = 0;

  // Before a context menu opens: for each item, in menu order, whether it stays.
  virtual std::vector<bool> willOpenMenu(const std::vector<EditAction>& items) = 0;
  // The menu that opened after willOpenMenu has closed, whichever way.
  virtual void didCloseMenu() = 0;

  // Before any frame loads another document, and when the page asks for a window of its
  // own; then once the document's response is in. Nothing loads unless both answer Allow.
  virtual NavigationPolicy decidePolicyForNavigationAction(const NavigationAction& action) = 0;
  virtual NavigationPolicy decidePolicyForNavigationResponse(const NavigationResponse& response) = 0;
};

}  // namespace moku

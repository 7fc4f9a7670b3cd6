// Runs inside WebKit's web process. Every frame gets a fresh window object; unless it is
// the top frame showing the application's own page, the way to the message handlers is
// taken away before any of the frame's scripts run, so a sub-frame or a page the view was
// sent to can never post to the shell.
#include <string>

#include <webkit2/webkit-web-extension.h>

#include "bridge/page_origin.h"
#include "platform/linux/glib_handles.h"

namespace {

using moku::linux_desktop::GCharPtr;
using moku::linux_desktop::GObjectPtr;

constexpr const char* kTakeHandlersAway = R"JS((function () {
  // window.webkit itself cannot be removed; the accessor that leads from it to the
  // handlers can, in this frame's own copy of the prototypes.
  var owner = window.webkit;
  while (owner && owner !== Object.prototype) {
    try { delete owner.messageHandlers; } catch (e) {}
    owner = Object.getPrototypeOf(owner);
  }
})();)JS";

bool isOwnPage(WebKitFrame* frame, const std::string& pageFolder) {
  if (!webkit_frame_is_main_frame(frame) || pageFolder.empty()) return false;
  const char* uri = webkit_frame_get_uri(frame);
  return uri && moku::isPageDocument(uri, pageFolder);
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer pageFolder) {
  if (isOwnPage(frame, *static_cast<const std::string*>(pageFolder))) return;
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  GObjectPtr<JSCValue> result(jsc_context_evaluate(context.get(), kTakeHandlersAway, -1));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                             const GVariant* userData) {
  auto* data = const_cast<GVariant*>(userData);
  const char* folderUri = g_variant_is_of_type(data, G_VARIANT_TYPE_STRING) ? g_variant_get_string(data, nullptr) : "";
  GCharPtr folder(*folderUri ? g_filename_from_uri(folderUri, nullptr, nullptr) : nullptr);
  // The folder's local path, kept for as long as the web process lives.
  auto* pageFolder = new std::string(folder ? folder.get() : "");
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                   pageFolder);
}

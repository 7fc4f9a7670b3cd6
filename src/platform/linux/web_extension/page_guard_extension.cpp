// Runs inside WebKit's web process. Every frame gets a fresh window object; unless it is
// the top frame showing the application's own page, the message handlers are taken away
// before any of the frame's scripts run, so a sub-frame or a page the view was sent to
// can never post to the shell.
#include <string>

#include <webkit2/webkit-web-extension.h>

#include "bridge/page_origin.h"

namespace {

constexpr const char* kTakeHandlersAway = R"JS((function () {
  var owner = window;
  while (owner) {
    var d = Object.getOwnPropertyDescriptor(owner, 'webkit');
    if (d) {
      try { delete owner.webkit; } catch (e) {}
      if (Object.getOwnPropertyDescriptor(owner, 'webkit')) {
        try { Object.defineProperty(owner, 'webkit', { value: undefined, writable: false, configurable: false }); } catch (e) {}
      }
    }
    owner = Object.getPrototypeOf(owner);
  }
  try { Object.defineProperty(window, 'webkit', { value: undefined, writable: false, configurable: false }); } catch (e) {}
})();)JS";

std::string* pageFolder = nullptr;  // lives as long as the web process

bool isOwnPage(WebKitFrame* frame) {
  if (!webkit_frame_is_main_frame(frame) || pageFolder->empty()) return false;
  const char* uri = webkit_frame_get_uri(frame);
  GFile* folder = g_file_new_for_uri(pageFolder->c_str());
  char* folderPath = g_file_get_path(folder);
  g_object_unref(folder);
  const bool own = uri && folderPath && moku::isPageDocument(uri, folderPath);
  g_free(folderPath);
  return own;
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (isOwnPage(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* result = jsc_context_evaluate(context, kTakeHandlersAway, -1);
  if (result) g_object_unref(result);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                             const GVariant* userData) {
  const char* folder = g_variant_is_of_type(const_cast<GVariant*>(userData), G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(const_cast<GVariant*>(userData), nullptr)
                           : "";
  pageFolder = new std::string(folder);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                   nullptr);
}

#include "platform/linux/gtk/webkit_pet_web_view.h"

#include <utility>

#include <gdk/gdkkeysyms.h>

#include "app/render_path.h"
#include "bridge/page_message.h"
#include "platform/linux/gtk/key_translation.h"

namespace moku::linux_desktop {

namespace {

std::string fileUri(const std::filesystem::path& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : std::string();
}

// `read` takes the value's JSON text: a message the page posts, or the answer to a question.
nlohmann::json toJson(JSCValue* value, nlohmann::json (*read)(std::string_view)) {
  if (!value) return nullptr;
  if (jsc_value_is_boolean(value)) return bool(jsc_value_to_boolean(value));
  if (jsc_value_is_number(value)) return jsc_value_to_double(value);
  GCharPtr text(jsc_value_to_json(value, 0));
  if (!text) return nullptr;  // undefined, functions and the like
  return read(text.get());
}

EditAction toEditAction(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return EditAction::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return EditAction::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return EditAction::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return EditAction::SelectAll;
    default: return EditAction::Other;
  }
}

NavigationType toNavigationType(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
    default: return NavigationType::Other;
  }
}

const char* editingCommand(EditAction action) {
  switch (action) {
    case EditAction::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case EditAction::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case EditAction::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case EditAction::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case EditAction::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case EditAction::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case EditAction::Other: return nullptr;
  }
  return nullptr;
}

// Without a GPU, WebKit's compositor and its painting run on the CPU. Painting with Skia's
// CPU rasterizer instead of through software GL costs less CPU and about 20 MB less
// memory; WebKit reads that variable when its processes start, so it is set before the
// first WebKit object exists.
// (Switching the DMA-BUF renderer off costs less still, but then the transparent window
// is never cleared where the pet was, and the pet leaves a trail.)
void applyRenderPath(RenderPath path) {
  if (path != RenderPath::Software) return;
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
}

// Compositing only the part of the window that changed is an engine feature looked up by
// name; whether to use it depends on the running WebKit (an engine without it is left as
// it is).
void applyRenderPath(WebKitSettings* settings, RenderPath path) {
  const auto only = compositeOnlyWhatChanged(
      path, {webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()});
  if (!only) return;
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "UseDamagingInformationForCompositing") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, *only);
      found = true;
    }
  }
  webkit_feature_list_unref(features);
  // Said once, so a WebKit without it explains a pet that suddenly costs more.
  if (!found && *only) g_message("WebKit has no damage-only compositing: every frame redraws the whole window");
}

using Completion = std::function<void(const ScriptAnswer&)>;

void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Completion> completion(static_cast<Completion*>(data));
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  GErrorPtr errorOwner(error);
  if (error) {
    (*completion)(std::nullopt);
  } else {
    (*completion)(toJson(value.get(), readScriptAnswer));
  }
}

}  // namespace

WebKitPetWebView::WebKitPetWebView(GtkPetSurface& window, const WebViewSetup& setup, PetWebViewDelegate& delegate,
                                   const std::filesystem::path& extensionsFolder)
    : delegate_(delegate) {
  applyRenderPath(setup.renderPath);
  // The page's own storage lives in the user's data folder and survives restarts.
  const auto dataFolder = std::filesystem::path(g_get_user_data_dir()) / setup.dataFolderName;
  const auto cacheFolder = std::filesystem::path(g_get_user_cache_dir()) / setup.dataFolderName;
  GObjectPtr<WebKitWebsiteDataManager> dataManager(webkit_website_data_manager_new(
      "base-data-directory", dataFolder.c_str(), "base-cache-directory", cacheFolder.c_str(), nullptr));
  context_.reset(webkit_web_context_new_with_website_data_manager(dataManager.get()));

  const std::string pageFolderUri = setup.pageFolder ? fileUri(*setup.pageFolder) : std::string();
  webkit_web_context_set_web_extensions_directory(context_.get(), extensionsFolder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context_.get(),
                                                                  g_variant_new_string(pageFolderUri.c_str()));

  contentManager_.reset(webkit_user_content_manager_new());
  const std::string signal = "script-message-received::" + setup.messageHandlerName;
  g_signal_connect(contentManager_.get(), signal.c_str(), G_CALLBACK(&WebKitPetWebView::scriptMessageReceived), this);
  webkit_user_content_manager_register_script_message_handler(contentManager_.get(),
                                                              setup.messageHandlerName.c_str());
  if (!pageFolderUri.empty()) {
    // Only the page's own documents get the bridge.
    const std::string pattern = pageFolderUri + "/*";
    const gchar* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(setup.bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(contentManager_.get(), script);
    webkit_user_script_unref(script);
  }

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_allow_file_access_from_file_urls(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  applyRenderPath(settings.get(), setup.renderPath);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                       contentManager_.get(), "settings", settings.get(), nullptr));
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &transparent);
  // No zoom: one CSS pixel stays one point, which the hit test relies on.
  webkit_web_view_set_zoom_level(view_, 1.0);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(+[](GObject* view, GParamSpec*, gpointer) {
                     if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
                       webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
                     }
                   }),
                   nullptr);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(&WebKitPetWebView::keyPressed), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&WebKitPetWebView::contextMenu), this);
  g_signal_connect(view_, "context-menu-dismissed", G_CALLBACK(&WebKitPetWebView::contextMenuDismissed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitPetWebView::decidePolicy), this);
  // WebKitGTK puts an error page of its own in place of a document that failed to load;
  // the design's web view shows none and keeps the page it has.
  g_signal_connect(view_, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
                     return gboolean(TRUE);
                   }),
                   nullptr);
  dropSite_ = std::make_unique<GtkDropSite>(GTK_WIDGET(view_));

  gtk_container_add(GTK_CONTAINER(window.gtkWindow()), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

WebKitPetWebView::~WebKitPetWebView() {
  g_signal_handlers_disconnect_by_data(contentManager_.get(), this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void WebKitPetWebView::scriptMessageReceived(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                             gpointer data) {
  auto* self = static_cast<WebKitPetWebView*>(data);
  const char* uri = webkit_web_view_get_uri(self->view_);
  self->delegate_.didReceiveScriptMessage(toJson(webkit_javascript_result_get_js_value(result), readPageJson), uri ? uri : "");
}

gboolean WebKitPetWebView::keyPressed(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WebKitPetWebView*>(data);
  const KeyEquivalent key = translateKey(event->state, event->keyval);
  return self->delegate_.performKeyEquivalent(key.modifierFlags, key.characters);
}

gboolean WebKitPetWebView::contextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                       gpointer data) {
  auto* self = static_cast<WebKitPetWebView*>(data);
  GList* items = webkit_context_menu_get_items(menu);
  std::vector<WebKitContextMenuItem*> all;
  std::vector<EditAction> actions;
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    all.push_back(item);
    actions.push_back(toEditAction(webkit_context_menu_item_get_stock_action(item)));
  }
  const auto keep = self->delegate_.willOpenMenu(actions);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i >= keep.size() || !keep[i]) webkit_context_menu_remove(menu, all[i]);
  }
  // An empty menu would show as a stray sliver; nothing opens instead.
  return webkit_context_menu_get_n_items(menu) == 0;
}

void WebKitPetWebView::contextMenuDismissed(WebKitWebView*, gpointer data) {
  static_cast<WebKitPetWebView*>(data)->delegate_.didCloseMenu();
}

gboolean WebKitPetWebView::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  auto* self = static_cast<WebKitPetWebView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    NavigationResponse response;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(responseDecision));
    response.uri = uri ? uri : "";
    response.forMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(responseDecision);
    if (self->delegate_.decidePolicyForNavigationResponse(response) == NavigationPolicy::Allow) {
      return FALSE;  // WebKit shows it, or saves what it cannot show
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  WebKitNavigationAction* navigation =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  NavigationAction action;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
  action.uri = uri ? uri : "";
  action.type = toNavigationType(webkit_navigation_action_get_navigation_type(navigation));
  action.userGesture = webkit_navigation_action_is_user_gesture(navigation);
  action.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (self->delegate_.decidePolicyForNavigationAction(action) == NavigationPolicy::Allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void WebKitPetWebView::evaluateJavaScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void WebKitPetWebView::evaluateJavaScript(const std::string& script, std::function<void(const ScriptAnswer&)> completion) {
  auto* owned = new Completion(std::move(completion));
  webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      &evaluated, owned);
}

void WebKitPetWebView::loadFile(const std::filesystem::path& file, const std::filesystem::path&) {
  // WebKitGTK grants file access by setting, not per load; the setting is on above.
  webkit_web_view_load_uri(view_, fileUri(file).c_str());
}

bool WebKitPetWebView::performEditingCommand(EditAction action) {
  const char* command = editingCommand(action);
  if (!command) return false;
  webkit_web_view_execute_editing_command(view_, command);
  return true;
}

}  // namespace moku::linux_desktop

#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/linux/glib_handles.h"
#include "platform/linux/gtk/gtk_drop_site.h"
#include "platform/linux/gtk/gtk_pet_surface.h"
#include "platform/pet_web_view.h"

namespace moku::linux_desktop {

// WebKitGTK's web view filling the pet window. A web-process extension keeps every
// sub-frame and every foreign document away from the message handler.
class WebKitPetWebView : public PetWebView {
 public:
  WebKitPetWebView(GtkPetSurface& window, const WebViewSetup& setup, PetWebViewDelegate& delegate,
                   const std::filesystem::path& extensionsFolder);
  ~WebKitPetWebView() override;
  WebKitPetWebView(const WebKitPetWebView&) = delete;
  WebKitPetWebView& operator=(const WebKitPetWebView&) = delete;

  void evaluateJavaScript(const std::string& script) override;
  void evaluateJavaScript(const std::string& script, std::function<void(const ScriptAnswer&)> completion) override;
  void loadFile(const std::filesystem::path& file, const std::filesystem::path& readAccessFolder) override;
  bool performEditingCommand(EditAction action) override;
  void setDragDestination(DragDestination* destination) override { dropSite_->setDestination(destination); }

 private:
  static void scriptMessageReceived(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer self);
  static void contextMenuDismissed(WebKitWebView*, gpointer self);
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self);

  PetWebViewDelegate& delegate_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> contentManager_;
  WebKitWebView* view_;  // owned by the window it sits in
  // WebKit never handles a drag itself: a dropped link or text would replace the page.
  std::unique_ptr<GtkDropSite> dropSite_;
};

}  // namespace moku::linux_desktop

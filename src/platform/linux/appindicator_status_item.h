#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/linux/glib_handles.h"
#include "platform/status_item.h"

typedef struct _AppIndicator AppIndicator;

namespace moku::linux_desktop {

// The tray item through libayatana-appindicator: a StatusNotifierItem with its menu
// exported over D-Bus, or an old-style tray icon where no such host runs.
class AppIndicatorStatusItem : public StatusItem {
 public:
  AppIndicatorStatusItem(const std::string& identifier, StatusItemDelegate& delegate);
  ~AppIndicatorStatusItem() override;
  AppIndicatorStatusItem(const AppIndicatorStatusItem&) = delete;
  AppIndicatorStatusItem& operator=(const AppIndicatorStatusItem&) = delete;

  bool setImage(const std::filesystem::path& png, double width, double height) override;
  void setTitle(const std::string& title) override;
  void setToolTip(const std::string& toolTip) override;
  void setMenu(const std::vector<MenuEntry>& entries) override;
  void setItemTitle(std::size_t item, const std::string& title) override;
  void setItemChecked(std::size_t item, bool checked) override;

 private:
  struct Item {
    GtkWidget* widget = nullptr;
    std::string command;
    bool checked = false;
  };
  static void activated(GtkMenuItem* widget, gpointer self);
  void menuShown(bool open);

  StatusItemDelegate& delegate_;
  GObjectPtr<AppIndicator> indicator_;
  GtkWidget* menu_ = nullptr;  // a reference we own
  GtkAccelGroup* accelerators_ = nullptr;
  std::vector<Item> items_;
  bool menuOpen_ = false;
  std::vector<SignalConnection> menuSignals_;
};

}  // namespace moku::linux_desktop

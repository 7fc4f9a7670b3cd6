#pragma once

#include <memory>
#include <mutex>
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
  // The bus name of the tray host that last sent a menu event, noted on the bus's own
  // thread before the event is handled on the main thread.
  struct MenuCaller {
    std::mutex mutex;
    std::string name;
  };

  static void activated(GtkMenuItem* widget, gpointer self);
  void menuShown(bool open);
  void menuOpenedByHost();
  void watchForTheWatcher();
  static gboolean registerIfForgotten(gpointer self);
  static GDBusMessage* noteMenuCaller(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer caller);

  StatusItemDelegate& delegate_;
  // Connected before the indicator exists (see the constructor); none without a session bus.
  GObjectPtr<GDBusConnection> sessionBus_;
  GObjectPtr<AppIndicator> indicator_;
  std::string itemPath_;          // where the indicator exports its item
  bool registered_ = false;       // the indicator says a tray's watcher has its item
  guint watcherWatch_ = 0;        // our own watch of the tray's watcher, 0 when none
  SourceId registerLater_;
  SignalConnection connectionChanged_;
  GtkWidget* menu_ = nullptr;  // a reference we own
  GtkAccelGroup* accelerators_ = nullptr;
  std::vector<Item> items_;
  bool menuOpen_ = false;
  std::shared_ptr<MenuCaller> menuCaller_ = std::make_shared<MenuCaller>();
  guint menuCallerFilter_ = 0;
  guint hostWatch_ = 0;  // the host that opened the menu, watched while it is open
  std::vector<SignalConnection> menuSignals_;
};

}  // namespace moku::linux_desktop

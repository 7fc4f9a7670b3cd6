#include "platform/linux/gtk/appindicator_status_item.h"

#include <gdk/gdkkeysyms.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace moku::linux_desktop {

namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
// How long the indicator has to register by itself once a tray's watcher is on the bus; it
// takes a few milliseconds when it works at all.
constexpr guint kRegistrationGraceMs = 1000;

// The indicator looks for the tray's watcher and opens the session bus at the same time, and
// registers only if the bus is open when the watcher is found: with a watcher already running
// it sometimes loses that race and never registers. Opening the bus first makes that rare;
// registering its item for it when it has not done so in time covers the rest.
GDBusConnection* openSessionBus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

// Where libayatana-appindicator exports an indicator: its id with every character other
// than an ASCII letter or digit made '_'.
std::string indicatorItemPath(const std::string& identifier) {
  std::string path = "/org/ayatana/NotificationItem/";
  for (char c : identifier) path += g_ascii_isalnum(c) ? c : '_';
  return path;
}

// libayatana-appindicator 0.5.94 (Debian 13) marks its whole API deprecated in favour of
// libayatana-appindicator-glib, which Debian 12 does not have and which takes no GtkMenu; the
// constructor works the same in both, so only its warning is turned off.
AppIndicator* newIndicator(const std::string& identifier) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return app_indicator_new(identifier.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
#pragma GCC diagnostic pop
}

}  // namespace

AppIndicatorStatusItem::AppIndicatorStatusItem(const std::string& identifier, StatusItemDelegate& delegate)
    : delegate_(delegate),
      sessionBus_(openSessionBus()),
      indicator_(newIndicator(identifier)),
      itemPath_(indicatorItemPath(identifier)),
      accelerators_(gtk_accel_group_new()) {
  app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  watchForTheWatcher();
}

// A menu that a tray shows is gone once the tray's watcher leaves or comes anew, and once
// the item is registered anew: no "closed" will come for it.
void AppIndicatorStatusItem::watchForTheWatcher() {
  if (!sessionBus_) return;
  connectionChanged_ = SignalConnection(
      indicator_.get(), g_signal_connect(indicator_.get(), APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                                         G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
                                           auto* self = static_cast<AppIndicatorStatusItem*>(data);
                                           self->registered_ = connected;
                                           self->menuShown(false);
                                         }),
                                         this));
  watcherWatch_ = g_bus_watch_name_on_connection(
      sessionBus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<AppIndicatorStatusItem*>(data);
        self->menuShown(false);
        self->registerLater_ = SourceId(g_timeout_add(kRegistrationGraceMs, &registerIfForgotten, self));
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<AppIndicatorStatusItem*>(data);
        self->registered_ = false;
        self->registerLater_.reset();
        self->menuShown(false);
      },
      this, nullptr);
  menuCallerFilter_ = g_dbus_connection_add_filter(
      sessionBus_.get(), &noteMenuCaller, new std::shared_ptr<MenuCaller>(menuCaller_),
      +[](gpointer caller) { delete static_cast<std::shared_ptr<MenuCaller>*>(caller); });
}

GDBusMessage* AppIndicatorStatusItem::noteMenuCaller(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                                     gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  if (g_strcmp0(g_dbus_message_get_interface(message), kMenuInterface) != 0) return message;
  const char* member = g_dbus_message_get_member(message);
  if (g_strcmp0(member, "Event") != 0 && g_strcmp0(member, "EventGroup") != 0) return message;
  auto& caller = **static_cast<std::shared_ptr<MenuCaller>*>(data);
  const char* sender = g_dbus_message_get_sender(message);
  std::lock_guard lock(caller.mutex);
  caller.name = sender ? sender : "";
  return message;
}

gboolean AppIndicatorStatusItem::registerIfForgotten(gpointer data) {
  auto* self = static_cast<AppIndicatorStatusItem*>(data);
  self->registerLater_.forget();
  if (!self->registered_) {
    g_dbus_connection_call(self->sessionBus_.get(), kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", self->itemPath_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

AppIndicatorStatusItem::~AppIndicatorStatusItem() {
  if (watcherWatch_) g_bus_unwatch_name(watcherWatch_);
  if (hostWatch_) g_bus_unwatch_name(hostWatch_);
  if (menuCallerFilter_) g_dbus_connection_remove_filter(sessionBus_.get(), menuCallerFilter_);
  menuSignals_.clear();
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  g_object_unref(accelerators_);
  // The quit item ends the process right after its menu event: its answer to the tray host
  // is still queued on the session bus, and the host would see no reply without this.
  if (sessionBus_) g_dbus_connection_flush_sync(sessionBus_.get(), nullptr, nullptr);
}

bool AppIndicatorStatusItem::setImage(const std::filesystem::path& png, double width, double height) {
  // Load it once to know that it is a usable image; the tray host scales it to its bar.
  GError* error = nullptr;
  GObjectPtr<GdkPixbuf> image(gdk_pixbuf_new_from_file_at_size(png.c_str(), int(width), int(height), &error));
  GErrorPtr errorOwner(error);
  if (!image) return false;
  app_indicator_set_icon_theme_path(indicator_.get(), png.parent_path().c_str());
  app_indicator_set_icon_full(indicator_.get(), png.stem().c_str(), "Moku");
  return true;
}

void AppIndicatorStatusItem::setTitle(const std::string& title) {
  app_indicator_set_label(indicator_.get(), title.c_str(), title.c_str());
}

// Tray hosts show the indicator's title as its tool tip.
void AppIndicatorStatusItem::setToolTip(const std::string& toolTip) {
  app_indicator_set_title(indicator_.get(), toolTip.c_str());
}

void AppIndicatorStatusItem::setMenu(const std::vector<MenuEntry>& entries) {
  menuSignals_.clear();
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  items_.clear();
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  gtk_menu_set_accel_group(GTK_MENU(menu_), accelerators_);

  for (const auto& entry : entries) {
    Item item;
    if (entry.separator) {
      item.widget = gtk_separator_menu_item_new();
    } else if (entry.checkMark) {
      item.widget = gtk_check_menu_item_new_with_label(entry.title.c_str());
      item.checked = *entry.checkMark;
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item.widget), item.checked);
    } else {
      item.widget = gtk_menu_item_new_with_label(entry.title.c_str());
    }
    item.command = entry.command;
    if (!entry.separator) {
      if (!entry.keyEquivalent.empty()) {
        const guint key = gdk_unicode_to_keyval(g_utf8_get_char(entry.keyEquivalent.c_str()));
        gtk_widget_add_accelerator(item.widget, "activate", accelerators_, key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
      }
      g_signal_connect(item.widget, "activate", G_CALLBACK(&AppIndicatorStatusItem::activated), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item.widget);
    items_.push_back(std::move(item));
  }
  gtk_widget_show_all(menu_);

  // Shown locally (old-style tray icon): the menu widget itself comes and goes.
  menuSignals_.emplace_back(menu_, g_signal_connect(menu_, "show", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                                      static_cast<AppIndicatorStatusItem*>(self)->menuShown(true);
                                                    }),
                                                    this));
  menuSignals_.emplace_back(menu_, g_signal_connect(menu_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                                      static_cast<AppIndicatorStatusItem*>(self)->menuShown(false);
                                                    }),
                                                    this));
  app_indicator_set_menu(indicator_.get(), GTK_MENU(menu_));

  // Shown by a tray host over D-Bus: the host reports "opened" and "closed" on the root.
  DbusmenuServer* server = nullptr;
  g_object_get(indicator_.get(), "dbus-menu-server", &server, nullptr);
  if (server) {
    GObjectPtr<DbusmenuServer> serverOwner(server);
    DbusmenuMenuitem* root = nullptr;
    g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
    if (root) {
      menuSignals_.emplace_back(
          root, g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_EVENT,
                                 G_CALLBACK(+[](DbusmenuMenuitem*, gchar* name, GVariant*, guint, gpointer self) -> gboolean {
                                   const std::string event = name ? name : "";
                                   if (event == DBUSMENU_MENUITEM_EVENT_OPENED) {
                                     static_cast<AppIndicatorStatusItem*>(self)->menuOpenedByHost();
                                   } else if (event == DBUSMENU_MENUITEM_EVENT_CLOSED) {
                                     static_cast<AppIndicatorStatusItem*>(self)->menuShown(false);
                                   }
                                   return FALSE;
                                 }),
                                 this));
      g_object_unref(root);
    }
  }
}

void AppIndicatorStatusItem::menuShown(bool open) {
  // Hosts may repeat a notice; the delegate hears each change once.
  if (open == menuOpen_) return;
  menuOpen_ = open;
  if (open) {
    delegate_.menuWillOpen();
  } else {
    if (hostWatch_) g_bus_unwatch_name(hostWatch_);
    hostWatch_ = 0;
    delegate_.menuDidClose();
  }
}

// A host that leaves the bus with the menu open (a panel that restarts or crashes) never
// sends "closed": its leaving closes the menu.
void AppIndicatorStatusItem::menuOpenedByHost() {
  std::string host;
  {
    std::lock_guard lock(menuCaller_->mutex);
    host = menuCaller_->name;
  }
  const bool wasOpen = menuOpen_;
  menuShown(true);
  if (wasOpen || host.empty() || !sessionBus_) return;
  hostWatch_ = g_bus_watch_name_on_connection(sessionBus_.get(), host.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                              +[](GDBusConnection*, const gchar*, gpointer self) {
                                                static_cast<AppIndicatorStatusItem*>(self)->menuShown(false);
                                              },
                                              this, nullptr);
}

void AppIndicatorStatusItem::activated(GtkMenuItem* widget, gpointer data) {
  auto* self = static_cast<AppIndicatorStatusItem*>(data);
  for (std::size_t i = 0; i < self->items_.size(); ++i) {
    auto& item = self->items_[i];
    if (item.widget != GTK_WIDGET(widget)) continue;
    // A check item flips itself when chosen; its mark is the logic's to set.
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
      g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(&AppIndicatorStatusItem::activated), data);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(&AppIndicatorStatusItem::activated), data);
    }
    // Choosing an item ends the menu, even where the host sends no "closed".
    self->menuShown(false);
    self->delegate_.menuCommandChosen(item.command, i);
    return;
  }
}

void AppIndicatorStatusItem::setItemTitle(std::size_t item, const std::string& title) {
  if (item >= items_.size() || !GTK_IS_MENU_ITEM(items_[item].widget)) return;
  gtk_menu_item_set_label(GTK_MENU_ITEM(items_[item].widget), title.c_str());
}

void AppIndicatorStatusItem::setItemChecked(std::size_t item, bool checked) {
  if (item >= items_.size() || !GTK_IS_CHECK_MENU_ITEM(items_[item].widget)) return;
  auto& entry = items_[item];
  entry.checked = checked;
  g_signal_handlers_block_by_func(entry.widget, reinterpret_cast<gpointer>(&AppIndicatorStatusItem::activated), this);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry.widget), checked);
  g_signal_handlers_unblock_by_func(entry.widget, reinterpret_cast<gpointer>(&AppIndicatorStatusItem::activated), this);
}

}  // namespace moku::linux_desktop

/*
 * Carries calls from Moku to its GNOME Shell extension and hands the extension's signals to the
 * receivers set on the link. The name watch keeps shellOwner_ current: when an owner appears,
 * Watch asks for signals, and when it goes, shellVanished() forgets the last reports and tells
 * receivers. received() drops signals from any other sender, checks the argument types, stores
 * what late receivers may need and then calls the receiver. Callbacks arrive through the GLib main
 * loop, so nothing is received until it runs.
 */
#include "platform/linux/gnome/gnome_shell_link.h"

#include <cstring>
#include <string_view>

#include "platform/readers/gnome_shell_report.h"
#include "platform/readers/kwin_window_report.h"

namespace moku::linux_desktop {

namespace {

const std::string kBusName(gnome_shell::kBusName);
const std::string kObjectPath(gnome_shell::kObjectPath);
const std::string kInterface(gnome_shell::kInterface);

}  // namespace

GnomeShellLink::GnomeShellLink(GDBusConnection* bus) : bus_(G_DBUS_CONNECTION(g_object_ref(bus))) {
  // The sender is left open (null) here, as received() compares it with the current owner.
  subscription_ = g_dbus_connection_signal_subscribe(bus, nullptr, kInterface.c_str(), nullptr, kObjectPath.c_str(),
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &GnomeShellLink::received,
                                                     this, nullptr);
  // The watch also reports the present state once at the start, so a shell already running gets
  // its Watch call too.
  shellWatch_ = g_bus_watch_name_on_connection(
      bus, kBusName.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        auto* self = static_cast<GnomeShellLink*>(data);
        // The owner is set before Watch is sent, or received() would drop the signals that follow.
        self->shellOwner_ = owner ? owner : "";
        // A shell that restarted knows no receiver; the one that is here sends all it has.
        self->call("Watch", nullptr);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) { static_cast<GnomeShellLink*>(data)->shellVanished(); },
      this, nullptr);
}

GnomeShellLink::~GnomeShellLink() {
  g_bus_unwatch_name(shellWatch_);
  g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  // Calls still queued (the last menu, a move) are sent before the process ends.
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

// Also runs at the start if nobody owns the name. The stored reports are cleared first, so a
// receiver that asks for the last one finds none; windowFrame is not called, as there is no frame
// to give.
void GnomeShellLink::shellVanished() {
  shellOwner_.clear();
  lastWorkAreas_.clear();
  lastWindowFrame_.reset();
  if (windows) windows({});
  if (workAreas) workAreas({});
  if (menuShown) menuShown(false);
}

// With no callback the outcome is never seen: a call made while no shell owns the name is simply
// lost.
void GnomeShellLink::call(const char* method, GVariant* parameters) {
  g_dbus_connection_call(bus_.get(), kBusName.c_str(), kObjectPath.c_str(), kInterface.c_str(), method, parameters,
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void GnomeShellLink::place(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  call("Place", g_variant_new("(iiii)", x, y, width, height));
}

void GnomeShellLink::activate() { call("Activate", nullptr); }

void GnomeShellLink::setMenu(const std::string& menu) { call("SetMenu", g_variant_new("(s)", menu.c_str())); }

// Blocks for up to one second; no watcher, an error or a value that is not a boolean gives false.
bool GnomeShellLink::trayHostOnBus() const {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
  GErrorPtr owner(error);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

void GnomeShellLink::received(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal,
                              GVariant* parameters, gpointer data) {
  auto* self = static_cast<GnomeShellLink*>(data);
  if (self->shellOwner_.empty() || !sender || self->shellOwner_ != sender) return;
  const std::string_view name(signal ? signal : "");
  // g_variant_get needs a matching format, so a signal with other arguments matches no branch and
  // is ignored.
  auto is = [parameters](const char* type) { return g_variant_is_of_type(parameters, G_VARIANT_TYPE(type)); };
  if ((name == "Windows" || name == "WorkAreas") && is("(s)")) {
    const gchar* report = nullptr;
    g_variant_get(parameters, "(&s)", &report);
    // Kept only up to what its reader takes: a larger one is no report.
    const std::size_t cap = name == "Windows" ? kwin_report::kMaxReportBytes : gnome_shell::kMaxWorkAreasBytes;
    // A report of exactly cap bytes still fits; one byte more gives an empty report, which reaches
    // the receiver and, for WorkAreas, replaces the last one.
    const std::string kept = std::strlen(report) <= cap ? std::string(report) : std::string();
    if (name == "WorkAreas") self->lastWorkAreas_ = kept;
    const auto& receiver = name == "Windows" ? self->windows : self->workAreas;
    if (receiver) receiver(kept);
  } else if (name == "WindowFrame" && is("(iiii)")) {
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(parameters, "(iiii)", &x, &y, &width, &height);
    const auto frame = gnome_shell::windowFrameOfReport(x, y, width, height);
    // A frame the reader rejects leaves the last accepted one in place.
    if (!frame) return;
    self->lastWindowFrame_ = frame;
    if (self->windowFrame) self->windowFrame(*frame);
  } else if (name == "MenuItemChosen" && is("(u)")) {
    guint32 item = 0;
    g_variant_get(parameters, "(u)", &item);
    if (self->menuItemChosen) self->menuItemChosen(item);
  } else if (name == "MenuShown" && is("(b)")) {
    gboolean shown = FALSE;
    g_variant_get(parameters, "(b)", &shown);
    if (self->menuShown) self->menuShown(shown);
  }
}

}  // namespace moku::linux_desktop

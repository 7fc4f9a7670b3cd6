#include "platform/linux/kwin/kwin_window_list.h"

#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/private_folder.h"
#include "platform/readers/kwin_window_report.h"
#include "platform/window_source.h"

namespace moku::linux_desktop {

namespace {

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

constexpr const char* kKWin = "org.kde.KWin";
constexpr int kCallTimeoutMs = 1000;

// A method call's reply of `replyType`, or none.
VariantPtr call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
                const char* method, GVariant* parameters, const char* replyType) {
  GError* error = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters,
                                               G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                               kCallTimeoutMs, nullptr, &error));
  GErrorPtr owner(error);
  return reply;
}

std::optional<std::string> kwinOwner(GDBusConnection* bus) {
  auto reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                    g_variant_new("(s)", kKWin), "(s)");
  if (!reply) return std::nullopt;
  const gchar* name = nullptr;
  g_variant_get(reply.get(), "(&s)", &name);
  return std::string(name);
}

std::string receiverXml() {
  return "<node><interface name='" + std::string(kwin_report::kInterface) + "'><method name='" +
         std::string(kwin_report::kMethod) + "'><arg type='s' name='report' direction='in'/></method></interface></node>";
}

}  // namespace

KWinWindowList::KWinWindowList(GDBusConnection* bus, std::filesystem::path scriptFolder)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), scriptFolder_(std::move(scriptFolder)) {
  GError* error = nullptr;
  std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> node(
      g_dbus_node_info_new_for_xml(receiverXml().c_str(), &error), &g_dbus_node_info_unref);
  GErrorPtr xmlError(error);
  if (node) {
    static const GDBusInterfaceVTable table{&KWinWindowList::methodCalled, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus, std::string(kwin_report::kObjectPath).c_str(),
                                                      node->interfaces[0], &table, this, nullptr, &error);
    GErrorPtr registerError(error);
  }
  ownerSubscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", kKWin,
      G_DBUS_SIGNAL_FLAGS_NONE, &KWinWindowList::ownerChanged, this, nullptr);
}

KWinWindowList::~KWinWindowList() {
  g_dbus_connection_signal_unsubscribe(bus_.get(), ownerSubscription_);
  if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  close();
}

void KWinWindowList::close() {
  bool loaded = false;
  {
    std::lock_guard lock(stateMutex_);
    loaded = std::exchange(scriptLoaded_, false);
    closed_ = true;
  }
  reports_.take({});
  // A script left running would keep calling a receiver that is gone.
  if (loaded) {
    call(bus_.get(), kKWin, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
         g_variant_new("(s)", std::string(kwin_report::kPluginName).c_str()), "(b)");
  }
  std::error_code ec;
  std::filesystem::remove(scriptFolder_ / kwin_report::kScriptFile, ec);
}

bool KWinWindowList::kwinOnBus(GDBusConnection* bus) {
  auto reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                    g_variant_new("(s)", kKWin), "(b)");
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

void KWinWindowList::setPrimaryOrigin(Point origin) { reports_.setPrimaryOrigin(origin); }

void KWinWindowList::methodCalled(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                  const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                  gpointer data) {
  auto* self = static_cast<KWinWindowList*>(data);
  if (g_strcmp0(method, std::string(kwin_report::kMethod).c_str()) != 0 ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "");
    return;
  }
  {
    std::lock_guard lock(self->stateMutex_);
    if (self->kwinOwner_.empty() || !sender || self->kwinOwner_ != sender) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", "");
      return;
    }
  }
  const gchar* report = nullptr;
  g_variant_get(parameters, "(&s)", &report);
  self->reports_.take(report);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void KWinWindowList::ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant*, gpointer data) {
  static_cast<KWinWindowList*>(data)->forgetScript();
}

void KWinWindowList::forgetScript() {
  {
    std::lock_guard lock(stateMutex_);
    scriptLoaded_ = false;
    kwinOwner_.clear();
  }
  reports_.take({});
}

bool KWinWindowList::loadScript() {
  const auto now = std::chrono::steady_clock::now();
  if (now < nextLoad_) return false;
  nextLoad_ = now + kChannelRetryInterval;

  const auto owner = kwinOwner(bus_.get());
  const char* self = g_dbus_connection_get_unique_name(bus_.get());
  if (!owner || !self) return false;
  {
    std::lock_guard lock(stateMutex_);
    kwinOwner_ = *owner;
  }
  reports_.take({});
  const kwin_report::Receiver receiver{self, std::string(kwin_report::kObjectPath),
                                       std::string(kwin_report::kInterface), std::string(kwin_report::kMethod)};
  if (!writePrivateFile(scriptFolder_, kwin_report::kScriptFile, kwin_report::script(receiver))) return false;

  const std::string plugin(kwin_report::kPluginName);
  const std::string path = (scriptFolder_ / kwin_report::kScriptFile).string();
  // One left by an earlier run of Moku would report to a name that is gone.
  call(bus_.get(), kKWin, "/Scripting", "org.kde.kwin.Scripting", "unloadScript", g_variant_new("(s)", plugin.c_str()),
       "(b)");
  auto loaded = call(bus_.get(), kKWin, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                     g_variant_new("(ss)", path.c_str(), plugin.c_str()), "(i)");
  if (!loaded) return false;
  gint32 id = -1;
  g_variant_get(loaded.get(), "(i)", &id);
  if (id < 0) return false;
  // Scripting.start runs every script loaded and not yet running. KWin 5.27 numbers a new
  // script by the count of those loaded, so after an unload its number (and the object path
  // to run it by) can be another script's.
  if (!call(bus_.get(), kKWin, "/Scripting", "org.kde.kwin.Scripting", "start", nullptr, "()")) return false;
  std::lock_guard lock(stateMutex_);
  // KWin may have gone, or Moku begun to quit, while the script was being loaded.
  if (kwinOwner_ != *owner || closed_) return false;
  scriptLoaded_ = true;
  nextLoad_ = {};
  return true;
}

void KWinWindowList::walkFrontToBack(const std::function<bool(const WindowInfo&)>& visit) {
  std::lock_guard walk(walkMutex_);
  bool loaded = false;
  {
    std::lock_guard lock(stateMutex_);
    if (closed_) return;
    loaded = scriptLoaded_;
  }
  if (!loaded && !loadScript()) return;
  reports_.walk(visit);
}

}  // namespace moku::linux_desktop

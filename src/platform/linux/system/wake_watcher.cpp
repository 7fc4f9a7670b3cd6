/*
 * Connects to the system and session buses asynchronously, subscribes to one signal on each, and
 * calls the callback whenever either signal carries false. Each bus works independently, so one
 * may be absent.
 */
#include "platform/linux/system/wake_watcher.h"

#include <memory>

namespace moku::linux_desktop {

namespace {

// Owned by the pending bus request and freed in busReady(), even after the watcher is gone.
struct Request {
  WakeWatcher* watcher;
  GBusType bus;
};

}  // namespace

WakeWatcher::WakeWatcher(std::function<void()> woke) : woke_(std::move(woke)) {
  for (GBusType bus : {G_BUS_TYPE_SYSTEM, G_BUS_TYPE_SESSION}) {
    g_bus_get(bus, cancellable_.get(), &WakeWatcher::busReady, new Request{this, bus});
  }
}

WakeWatcher::~WakeWatcher() {
  // Cancelled requests still call busReady() later, but without a connection, so it returns before
  // touching the watcher.
  g_cancellable_cancel(cancellable_.get());
  for (auto& s : subscriptions_) g_dbus_connection_signal_unsubscribe(s.connection.get(), s.id);
}

void WakeWatcher::busReady(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> connection(g_bus_get_finish(result, &error));
  GErrorPtr errorOwner(error);
  if (!connection) return;  // no such bus here, or the watcher is gone (cancelled)
  WakeWatcher* self = request->watcher;
  // Naming the sender lets the bus deliver only what the real service sends.
  const bool system = request->bus == G_BUS_TYPE_SYSTEM;
  const guint id = g_dbus_connection_signal_subscribe(
      connection.get(), system ? "org.freedesktop.login1" : "org.freedesktop.ScreenSaver",
      system ? "org.freedesktop.login1.Manager" : "org.freedesktop.ScreenSaver",
      system ? "PrepareForSleep" : "ActiveChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &WakeWatcher::signalled, self, nullptr);
  // The connection is kept because the id can only be unsubscribed on it.
  self->subscriptions_.push_back(Subscription{std::move(connection), id});
}

void WakeWatcher::signalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer data) {
  // g_variant_get needs a matching type, so other payloads are ignored.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean active = TRUE;
  g_variant_get(parameters, "(b)", &active);
  // True announces sleep or an active screen saver; only false means waking.
  if (!active) static_cast<WakeWatcher*>(data)->woke_();
}

}  // namespace moku::linux_desktop

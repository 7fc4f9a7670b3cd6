#pragma once

#include <functional>
#include <vector>

#include <gio/gio.h>

#include "platform/linux/glib_handles.h"

namespace moku::linux_desktop {

// Hears the system come back from sleep (logind's PrepareForSleep(false) on the system
// bus) and the screens wake (the screen saver's ActiveChanged(false) on the session bus).
// Without a bus there is nothing to hear, and nothing happens.
class WakeWatcher {
 public:
  explicit WakeWatcher(std::function<void()> woke);
  ~WakeWatcher();
  WakeWatcher(const WakeWatcher&) = delete;
  WakeWatcher& operator=(const WakeWatcher&) = delete;

 private:
  struct Subscription {
    GObjectPtr<GDBusConnection> connection;
    guint id = 0;
  };
  static void busReady(GObject*, GAsyncResult* result, gpointer data);
  static void signalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data);

  std::function<void()> woke_;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
  std::vector<Subscription> subscriptions_;
};

}  // namespace moku::linux_desktop

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/geometry.h"
#include "platform/linux/glib_handles.h"
#include "platform/linux/latest_window_report.h"
#include "platform/window_list.h"

namespace moku::linux_desktop {

// The windows of a KDE Plasma Wayland session, native and X11 alike. The first walk has
// KWin load Moku's script, which then sends the windows over D-Bus each time they change;
// a walk reads the latest report and asks KWin nothing. Reports are taken only from the
// bus name that owns org.kde.KWin, so no other program can make the pet sit on a window
// that is not there. When KWin goes (or restarts), the report is dropped and the script is
// loaded again at a later walk.
class KWinWindowList : public WindowList {
 public:
  // Registers the report's receiver on `bus`, from the main thread: reports arrive on the
  // main loop. `scriptFolder`: a folder of the user's own for the script file.
  KWinWindowList(GDBusConnection* bus, std::filesystem::path scriptFolder);
  ~KWinWindowList() override;
  KWinWindowList(const KWinWindowList&) = delete;
  KWinWindowList& operator=(const KWinWindowList&) = delete;

  // Whether org.kde.KWin has an owner on `bus`.
  static bool kwinOnBus(GDBusConnection* bus);

  // Where the primary monitor's top-left corner lies in KWin's layout, in points. From any thread.
  void setPrimaryOrigin(Point origin);

  void walkFrontToBack(const std::function<bool(const WindowInfo&)>& visit) override;

  // Has KWin unload the script, as Moku quits; walks from now on see no window. From any thread.
  void close();

 private:
  static void methodCalled(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static void ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer self);
  // Has KWin load and run the script; on a worker.
  bool loadScript();
  void forgetScript();

  GObjectPtr<GDBusConnection> bus_;
  const std::filesystem::path scriptFolder_;
  guint registration_ = 0;
  guint ownerSubscription_ = 0;

  mutable std::mutex stateMutex_;  // the fields below, shared by the main loop and the walks
  std::string kwinOwner_;          // the unique name of KWin when the script was loaded
  bool scriptLoaded_ = false;
  bool closed_ = false;

  std::mutex walkMutex_;  // the walks' own fields
  std::chrono::steady_clock::time_point nextLoad_{};

  LatestWindowReport reports_;
};

}  // namespace moku::linux_desktop

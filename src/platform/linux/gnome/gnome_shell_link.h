#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "platform/geometry.h"
#include "platform/linux/glib_handles.h"

namespace moku::linux_desktop {

// Moku's side of its GNOME Shell extension, for the Moku the extension started: calls to the
// extension's object at org.gnome.Shell, and the extension's signals, taken only from the
// bus name that owns org.gnome.Shell (anyone may send a signal to Moku; only the shell owns
// that name). When the shell (re)appears, Moku asks to receive its signals again.
class GnomeShellLink {
 public:
  explicit GnomeShellLink(GDBusConnection* bus);
  ~GnomeShellLink();
  GnomeShellLink(const GnomeShellLink&) = delete;
  GnomeShellLink& operator=(const GnomeShellLink&) = delete;

  // Calls without waiting for the answer. The extension answers only the Moku it started.
  void place(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  void activate();
  void setMenu(const std::string& menu);

  // The signals, on the main thread; one receiver each.
  std::function<void(const std::string& report)> windows;
  std::function<void(const std::string& report)> workAreas;
  // Where the extension's window is, in the desktop's coordinates.
  std::function<void(const Rect& frame)> windowFrame;
  std::function<void(std::uint32_t item)> menuItemChosen;
  std::function<void(bool shown)> menuShown;

  // The last of each, for receivers that come later; a report from a shell that has gone counts
  // as none.
  const std::string& lastWorkAreas() const { return lastWorkAreas_; }
  std::optional<Rect> lastWindowFrame() const { return lastWindowFrame_; }

  // Whether a StatusNotifier host (a tray for programs' items) is on the bus now.
  bool trayHostOnBus() const;

 private:
  static void received(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                       const gchar* signal, GVariant* parameters, gpointer self);
  void call(const char* method, GVariant* parameters);

  GObjectPtr<GDBusConnection> bus_;
  void shellVanished();

  std::string shellOwner_;  // the unique name owning org.gnome.Shell; empty while none does
  guint shellWatch_ = 0;
  guint subscription_ = 0;
  std::string lastWorkAreas_;
  std::optional<Rect> lastWindowFrame_;
};

}  // namespace moku::linux_desktop

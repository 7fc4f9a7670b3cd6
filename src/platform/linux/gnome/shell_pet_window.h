#pragma once

#include <functional>
#include <optional>

#include <gtk/gtk.h>

#include "platform/linux/gtk/gdk_screens.h"
#include "platform/linux/gtk/gtk_pet_surface.h"

namespace moku::linux_desktop {

class GnomeShellLink;

// The pet's window in a GNOME Wayland session with Moku's extension: a native Wayland
// toplevel of the shell's own client, which the extension keeps above every window, on every
// workspace and out of the window lists, and moves to the frame Moku asks for. A Wayland
// client cannot place its window itself, nor learn where it is: both go through the
// extension. Its input region is a real Wayland one, as a layer surface's is.
class ShellPetWindow : public GtkPetSurface {
 public:
  // `applicationId`: the name of Moku's desktop entry, which the shell ties the window to.
  ShellPetWindow(const GdkScreens& screens, GnomeShellLink& link, const Rect& frame, const char* applicationId);
  ~ShellPetWindow() override;
  ShellPetWindow(const ShellPetWindow&) = delete;
  ShellPetWindow& operator=(const ShellPetWindow&) = delete;

  Rect frame() const override;
  void setFrame(const Rect& frame) override;
  void observeFrameChanges(std::function<void()> changed) override { frameObserver_ = std::move(changed); }
  void orderFrontRegardless() override;
  void orderOut() override;
  void makeKeyAndOrderFront() override;

  GtkWindow* gtkWindow() const override { return GTK_WINDOW(window_); }
  bool isVisible() const override { return gtk_widget_get_visible(window_); }
  void activate() override;

 protected:
  void applyInputShape() override;

 private:
  void placed(const Rect& desktop);
  void sendFrame();

  const GdkScreens& screens_;
  GnomeShellLink& link_;
  GtkWidget* window_;
  Rect asked_;                   // desktop coordinates of the frame last asked for
  std::optional<Rect> placed_;   // where the extension last said the window is
  std::function<void()> frameObserver_;
};

}  // namespace moku::linux_desktop

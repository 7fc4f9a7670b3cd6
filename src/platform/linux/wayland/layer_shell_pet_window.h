#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "platform/linux/gtk/gdk_screens.h"
#include "platform/linux/glib_handles.h"
#include "platform/linux/gtk/gtk_pet_surface.h"
#include "platform/linux/layer_keyboard.h"

namespace moku::linux_desktop {

// The pet's window in a Wayland session whose compositor offers layer-shell: a layer
// surface on the overlay layer, above every window, on every workspace, anchored to all four
// edges of one output so that the compositor gives it the output's area that panels' exclusive
// zones leave free. Its input region is a real Wayland one. It takes no keyboard until asked
// (see LayerKeyboard).
//
// A layer surface belongs to one output for life: moving it to another output is a new
// surface there (gtk-layer-shell remaps the window), so there is one surface at a time, on
// the output the pet is on.
class LayerShellPetWindow : public GtkPetSurface {
 public:
  LayerShellPetWindow(const GdkScreens& screens, const Rect& frame);
  ~LayerShellPetWindow() override;
  LayerShellPetWindow(const LayerShellPetWindow&) = delete;
  LayerShellPetWindow& operator=(const LayerShellPetWindow&) = delete;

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
  void allocated(int width, int height);
  void setKeyboard(KeyboardMode mode);

  const GdkScreens& screens_;
  GtkWidget* window_;
  GdkRectangle monitor_{};                 // desktop coordinates of the output it is on
  std::optional<GdkRectangle> allocated_;  // the size the compositor gave it
  std::function<void()> frameObserver_;
  LayerKeyboard keyboard_;
  SourceId handOverWait_;
};

}  // namespace moku::linux_desktop

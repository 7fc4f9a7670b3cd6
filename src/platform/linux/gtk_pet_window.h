#pragma once

#include <gtk/gtk.h>

#include "platform/linux/gdk_screens.h"
#include "platform/pet_window.h"

namespace moku::linux_desktop {

// An undecorated toplevel with an RGBA visual, above other windows and on every workspace.
// Click-through is its input shape: an empty shape lets every click pass.
class GtkPetWindow : public PetWindow {
 public:
  GtkPetWindow(const GdkScreens& screens, const Rect& frame, bool skipTaskbar);
  ~GtkPetWindow() override;
  GtkPetWindow(const GtkPetWindow&) = delete;
  GtkPetWindow& operator=(const GtkPetWindow&) = delete;

  Rect frame() const override { return frame_; }
  void setFrame(const Rect& frame) override;
  bool ignoresMouseEvents() const override { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool ignore) override;
  void orderFrontRegardless() override;
  void orderOut() override;
  void makeKeyAndOrderFront() override;

  GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }
  bool isVisible() const { return gtk_widget_get_visible(window_); }
  // Raises the window and gives it the keyboard with a fresh server timestamp, so focus
  // stealing prevention lets it through.
  void present();

 private:
  void applyInputShape();

  const GdkScreens& screens_;
  GtkWidget* window_;
  Rect frame_;
  bool ignoresMouse_ = false;
};

}  // namespace moku::linux_desktop

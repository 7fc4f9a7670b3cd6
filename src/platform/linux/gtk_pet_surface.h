#pragma once

#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "platform/pet_window.h"

namespace moku::linux_desktop {

// The pet's window as the other GTK adapters see it, whichever kind of window carries it:
// an X11 toplevel or a Wayland layer surface.
class GtkPetSurface : public PetWindow {
 public:
  virtual GtkWindow* gtkWindow() const = 0;
  virtual bool isVisible() const = 0;
  // Raises the window and asks for the keyboard, for a user's action (a tray item, the page).
  virtual void activate() = 0;
};

// Makes `window` draw itself fully transparent: the page draws only the pet.
void clearToTransparent(GtkWidget* window);

// The input shape GTK hands to the display: nowhere, everywhere (none), or the rectangles.
void applyInputShape(GtkWidget* window, const std::optional<std::vector<Rect>>& region);

}  // namespace moku::linux_desktop

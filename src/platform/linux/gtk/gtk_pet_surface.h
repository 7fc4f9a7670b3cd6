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

  // Where the window takes the mouse, kept here for both kinds of window; each hands it to
  // its display in `applyInputShape`.
  bool ignoresMouseEvents() const final { return region_ && region_->empty(); }
  void setIgnoresMouseEvents(bool ignore) final {
    region_ = ignore ? std::optional(std::vector<Rect>{}) : std::nullopt;
    applyInputShape();
  }
  std::optional<std::vector<Rect>> inputRegion() const final { return region_; }
  void setInputRegion(const std::vector<Rect>& region) final {
    region_ = region;
    applyInputShape();
  }

 protected:
  virtual void applyInputShape() = 0;
  const std::optional<std::vector<Rect>>& region() const { return region_; }

 private:
  std::optional<std::vector<Rect>> region_;  // none: the whole window takes the mouse
};

// Makes `window` draw itself fully transparent: the page draws only the pet.
void clearToTransparent(GtkWidget* window);

// The input shape GTK hands to the display: nowhere, everywhere (none), or the rectangles.
void applyInputShape(GtkWidget* window, const std::optional<std::vector<Rect>>& region);

// The same for a Wayland surface, handed over now: GDK gives the compositor a new input region
// with the surface's next commit, which a one-pixel redraw makes at once, also while the page
// draws nothing.
void applyWaylandInputRegion(GtkWidget* window, const std::optional<std::vector<Rect>>& region);

}  // namespace moku::linux_desktop

#pragma once

#include "platform/linux/gtk/gtk_pet_surface.h"
#include "platform/pointer.h"

namespace moku::linux_desktop {

// The pointer in a Wayland session, where a program hears of it only while it is over the
// program's own surfaces (or a press on them holds it): position and buttons as the pet's
// window last saw them.
class GdkWindowPointer : public Pointer {
 public:
  void follow(GtkPetSurface* window) { window_ = window; }
  PointerState state() const override;
  bool knowsGlobalLocation() const override { return false; }

 private:
  GtkPetSurface* window_ = nullptr;
};

}  // namespace moku::linux_desktop

#pragma once

#include "platform/dialogs.h"

namespace moku::linux_desktop {

class GtkPetSurface;

// GTK message dialogs, kept above the pet window that floats over everything else.
class GtkDialogs : public Dialogs {
 public:
  std::optional<std::size_t> runModal(const MessageDialog& dialog) override;
  void setParent(GtkPetSurface* window) { parent_ = window; }

 private:
  GtkPetSurface* parent_ = nullptr;
};

}  // namespace moku::linux_desktop

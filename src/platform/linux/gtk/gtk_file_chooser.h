#pragma once

#include "platform/file_chooser.h"

namespace moku::linux_desktop {

class GtkPetSurface;

// GTK's file chooser dialog, not modal, kept above the pet window.
class GtkFileChooserPanel : public FileChooser {
 public:
  void begin(const OpenPanel& panel,
             std::function<void(bool confirmed, const std::vector<std::string>& uris)> completion) override;
  void setParent(GtkPetSurface* window) { parent_ = window; }

 private:
  GtkPetSurface* parent_ = nullptr;
};

}  // namespace moku::linux_desktop

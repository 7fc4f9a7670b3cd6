#pragma once

#include "platform/trash.h"

namespace moku::linux_desktop {

// GIO's Trash: the freedesktop Trash of the item's volume (in the home, or the volume's
// own trash folder), with the record that lets a file manager put the item back.
class GioTrash : public Trash {
 public:
  bool trashItem(const std::filesystem::path& item) override;
};

}  // namespace moku::linux_desktop

#include "platform/linux/system/gio_trash.h"

#include <gio/gio.h>

#include "platform/linux/glib_handles.h"

namespace moku::linux_desktop {

// g_file_trash only ever moves: an item it cannot trash stays where it is.
bool GioTrash::trashItem(const std::filesystem::path& item) {
  GObjectPtr<GFile> file(g_file_new_for_path(item.c_str()));
  GError* error = nullptr;
  const bool moved = g_file_trash(file.get(), nullptr, &error);
  GErrorPtr owned(error);
  return moved;
}

}  // namespace moku::linux_desktop

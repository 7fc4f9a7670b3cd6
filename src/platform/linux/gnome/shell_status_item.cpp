/*
 * Turns the menu's entries and image into one JSON text, sends it whole through the link after
 * each change, and passes the choices and openings that come back to the delegate. Item indexes
 * run over entries_, separators included, in both directions.
 */
#include "platform/linux/gnome/shell_status_item.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/linux/glib_handles.h"
#include "platform/linux/gnome/gnome_shell_link.h"
#include "statusbar/shell_menu.h"

namespace moku::linux_desktop {

ShellStatusItem::ShellStatusItem(GnomeShellLink& link, StatusItemDelegate& delegate) : link_(link), delegate_(delegate) {
  link_.menuItemChosen = [this](std::uint32_t item) { chosen(item); };
  link_.menuShown = [this](bool open) { shown(open); };
}

ShellStatusItem::~ShellStatusItem() {
  link_.menuItemChosen = nullptr;
  link_.menuShown = nullptr;
  // The top bar keeps no menu of a Moku that is gone.
  link_.setMenu({});
}

bool ShellStatusItem::setImage(const std::filesystem::path& png, double width, double height) {
  GError* error = nullptr;
  // Decoded only to prove the file is a usable image; its path is what gets sent, and a failure
  // keeps the earlier one.
  GObjectPtr<GdkPixbuf> image(gdk_pixbuf_new_from_file_at_size(png.c_str(), int(width), int(height), &error));
  GErrorPtr errorOwner(error);
  if (!image) return false;
  image_ = png;
  send();
  return true;
}

void ShellStatusItem::setMenu(const std::vector<MenuEntry>& entries) {
  entries_ = entries;
  send();
}

void ShellStatusItem::setItemTitle(std::size_t item, const std::string& title) {
  if (item >= entries_.size()) return;
  entries_[item].title = title;
  send();
}

void ShellStatusItem::setItemChecked(std::size_t item, bool checked) {
  if (item >= entries_.size()) return;
  entries_[item].checkMark = checked;
  send();
}

void ShellStatusItem::send() {
  // An image set before any menu waits in image_ until entries arrive.
  if (!entries_.empty()) link_.setMenu(shellMenuJson(entries_, image_));
}

void ShellStatusItem::chosen(std::uint32_t item) {
  // With entries A, separator, B, item 2 chooses B, while 1 and 3 are ignored.
  if (item >= entries_.size() || entries_[item].separator) return;
  // Choosing an item ends the menu, whatever the shell says after.
  shown(false);
  delegate_.menuCommandChosen(entries_[item].command, item);
}

void ShellStatusItem::shown(bool open) {
  // After chosen() has closed the menu, a late close notice from the shell stops here.
  if (open == menuOpen_) return;
  menuOpen_ = open;
  if (open) {
    delegate_.menuWillOpen();
  } else {
    delegate_.menuDidClose();
  }
}

}  // namespace moku::linux_desktop

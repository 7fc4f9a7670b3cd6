#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace moku {

struct MenuEntry {
  std::string title;
  std::string command;            // handed back to the delegate when the item is chosen
  std::string keyEquivalent;      // a lower-case key, with Command (Control on Linux); empty: none
  bool separator = false;         // a line; the other fields are unused
  std::optional<bool> checkMark;  // none: the item never shows one
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// The application's item in the desktop's status area (tray), with its one menu.
class StatusItem {
 public:
  virtual ~StatusItem() = default;

  // Shows the PNG at `png`, scaled to the size in points; false when it cannot be loaded.
  virtual bool setImage(const std::filesystem::path& png, double width, double height) = 0;
  // Text shown in place of an image.
  virtual void setTitle(const std::string& title) = 0;
  virtual void setToolTip(const std::string& toolTip) = 0;

  // Replaces the menu. Every item is enabled. Items are addressed by their index in
  // `entries`, separators included.
  virtual void setMenu(const std::vector<MenuEntry>& entries) = 0;
  virtual void setItemTitle(std::size_t item, const std::string& title) = 0;
  // Only what the logic says: choosing an item never changes its mark by itself.
  virtual void setItemChecked(std::size_t item, bool checked) = 0;
};

// Events of the status item, on the main thread.
class StatusItemDelegate {
 public:
  virtual ~StatusItemDelegate() = default;

  // The user chose the menu item at index `item`, whose command is `command`.
  virtual void menuCommandChosen(const std::string& command, std::size_t item) = 0;
  // The menu was shown, and later taken down; timers stay quiet in between.
  virtual void menuWillOpen() = 0;
  virtual void menuDidClose() = 0;
};

}  // namespace moku

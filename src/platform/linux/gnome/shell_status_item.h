#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/status_item.h"

namespace moku::linux_desktop {

class GnomeShellLink;

// The status menu in GNOME Shell's top bar, shown by Moku's extension from the entries Moku
// sends it; the extension says which item was chosen and when the menu opens and closes.
class ShellStatusItem : public StatusItem {
 public:
  ShellStatusItem(GnomeShellLink& link, StatusItemDelegate& delegate);
  ~ShellStatusItem() override;
  ShellStatusItem(const ShellStatusItem&) = delete;
  ShellStatusItem& operator=(const ShellStatusItem&) = delete;

  bool setImage(const std::filesystem::path& png, double width, double height) override;
  void setTitle(const std::string&) override {}    // the top bar shows the image, or Moku's name
  void setToolTip(const std::string&) override {}  // the top bar shows no tool tips
  void setMenu(const std::vector<MenuEntry>& entries) override;
  void setItemTitle(std::size_t item, const std::string& title) override;
  void setItemChecked(std::size_t item, bool checked) override;

 private:
  void send();
  void chosen(std::uint32_t item);
  void shown(bool open);

  GnomeShellLink& link_;
  StatusItemDelegate& delegate_;
  std::vector<MenuEntry> entries_;
  std::optional<std::filesystem::path> image_;
  bool menuOpen_ = false;
};

}  // namespace moku::linux_desktop

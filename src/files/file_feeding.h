#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/drop_target.h"

namespace moku {

class AppDelegate;
class PetWebView;

// Feeding files to the pet: files dropped on it or chosen in a panel go to the Trash once
// the user confirms, and the page hears how many were eaten.
class FileFeeding {
 public:
  explicit FileFeeding(AppDelegate& app) : app_(app) {}

  // Makes the web view a drop target whose drops are eaten. Once, when the view is built.
  void installDropTarget(PetWebView& webView);

  // Confirms, then moves every file URI's item to the Trash in order; the page is told the
  // count and the first eaten name when anything moved. Other URIs are left out.
  void eatFileURLs(const std::vector<std::string>& uris);
  // Shows the file chooser and returns; a confirmed choice is eaten, with its own
  // confirmation.
  void openFilePickerToEat();

  DropTarget dropTarget;

  // Names listed in the confirmation, at most this many.
  static constexpr std::size_t kShownNames = 5;

 private:
  AppDelegate& app_;
};

// Fixed texts of the feeding dialogs.
namespace feeding_text {
inline constexpr std::string_view UnnamedItem = "文件";
inline constexpr std::string_view NameSeparator = "、";
inline constexpr std::string_view MoreNames = " 等";
inline constexpr std::string_view ConfirmButton = "喂给Moku（移入废纸篓）";
inline constexpr std::string_view CancelButton = "取消";
inline constexpr std::string_view PanelPrompt = "喂给Moku（移入废纸篓）";
inline constexpr std::string_view PanelMessage = "选择要清理的无用文件或文件夹，Moku会安全把它们移入系统废纸篓～";

// "要把这 <count> 个文件喂给Moku吗？"
std::string confirmationMessage(std::size_t count);
// The names joined, " 等" after them when the list was longer than the names.
std::string namesText(const std::vector<std::string>& shownNames, std::size_t listed);
// The names, an empty line, then where the files go on `platform` ("macos", "linux", …).
std::string confirmationInformative(std::string_view names, std::string_view platform);
}  // namespace feeding_text

}  // namespace moku

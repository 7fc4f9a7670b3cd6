/*
 * Moves files to the Trash after asking the user, and tells the page what was eaten. Drops and the
 * file chooser both end in eatFileURLs, so both pass the same modal confirmation. The callbacks
 * hold the controller weakly and do nothing once it is gone.
 */
#include "files/file_feeding.h"

#include <filesystem>

#include "app/app_delegate.h"
#include "bridge/page_calls.h"
#include "files/file_uri.h"
#include "util/utf8.h"

namespace moku {

namespace feeding_text {

std::string confirmationMessage(std::size_t count) { return "要把这 " + std::to_string(count) + " 个文件喂给Moku吗？"; }

std::string namesText(const std::vector<std::string>& shownNames, std::size_t listed) {
  std::string text;
  for (const auto& name : shownNames) {
    if (!text.empty()) text += NameSeparator;
    text += name;
  }
  // `listed` is the full count: with 7 files and 5 names shown, the mark for more follows the
  // fifth name.
  if (listed > shownNames.size()) text += MoreNames;
  return text;
}

// The notice names the Trash the user will look in: the macOS one only on macOS.
std::string confirmationInformative(std::string_view names, std::string_view platform) {
  const std::string_view trash = platform == "macos" ? " macOS 废纸篓" : "系统废纸篓";
  std::string text = "文件：";
  text += names;
  text += "\n\n确认后会真实移入";
  text += trash;
  text += "（随时可从废纸篓放回）。";
  return text;
}

}  // namespace feeding_text

void FileFeeding::installDropTarget(PetWebView& webView) {
  dropTarget.onFileDragHover = [weak = app_.weak_from_this()](bool hovering) {
    if (auto self = weak.lock()) self->fileDragHover(hovering);
  };
  dropTarget.onFilesDropped = [weak = app_.weak_from_this()](const std::vector<std::string>& uris) {
    if (auto self = weak.lock()) self->fileFeeding.eatFileURLs(uris);
  };
  // The view gets a plain pointer to a member, so this object must stay in place for as long as
  // the view may use it.
  webView.setDragDestination(&dropTarget);
}

void FileFeeding::eatFileURLs(const std::vector<std::string>& uris) {
  std::vector<std::filesystem::path> eatList;
  std::vector<std::string> shownNames;
  for (const auto& uri : uris) {
    auto path = pathFromFileUri(uri);
    if (!path) continue;
    // Only the names stop at the limit; every file path still joins eatList and is counted in the
    // question.
    if (shownNames.size() < kShownNames) {
      const auto name = lastPathComponent(*path);
      // File names can be arbitrary bytes on some systems, so they are made valid UTF-8 before
      // they are shown.
      shownNames.push_back(name.empty() ? std::string(feeding_text::UnnamedItem) : text::validUtf8(name));
    }
    eatList.push_back(std::move(*path));
  }
  if (eatList.empty()) return;

  auto& platform = app_.platform;
  platform.application().activateIgnoringOtherApps();
  const MessageDialog confirmation{
      feeding_text::confirmationMessage(eatList.size()),
      feeding_text::confirmationInformative(feeding_text::namesText(shownNames, eatList.size()),
                                            platform.application().platformName()),
      {std::string(feeding_text::ConfirmButton), std::string(feeding_text::CancelButton)}};
  // Declared outside the block so that the timer hold ends with the dialog, before any file is
  // moved.
  std::optional<std::size_t> answer;
  {
    // The dialog's own loop must not run the timers.
    TimerHold hold(platform.mainQueue());
    answer = platform.dialogs().runModal(confirmation);
  }
  // Index 0 is the confirm button. Cancel gives 1 and a dialog closed without a choice gives no
  // value; both differ from 0 and leave the files alone.
  if (answer != 0u) return;

  long eaten = 0;
  std::string firstEatenName;
  for (const auto& item : eatList) {
    // An item that cannot be moved is skipped without stopping the rest. If the first of three
    // fails, the page hears 2 and the second item's name.
    if (!platform.trash().trashItem(item)) continue;
    if (firstEatenName.empty()) firstEatenName = text::validUtf8(lastPathComponent(item));
    ++eaten;
  }
  if (eaten > 0) app_.pageCall(page_call::filesEaten(eaten, firstEatenName));
}

void FileFeeding::openFilePickerToEat() {
  auto& platform = app_.platform;
  platform.application().activateIgnoringOtherApps();
  OpenPanel panel;
  panel.prompt = feeding_text::PanelPrompt;
  panel.message = feeding_text::PanelMessage;
  panel.canChooseFiles = true;
  panel.canChooseDirectories = true;
  panel.allowsMultipleSelection = true;
  platform.fileChooser().begin(panel, [weak = app_.weak_from_this()](bool confirmed,
                                                                      const std::vector<std::string>& uris) {
    auto self = weak.lock();
    // The locked pointer keeps the controller alive while eatFileURLs waits in its dialog.
    if (!self || !confirmed || uris.empty()) return;
    self->fileFeeding.eatFileURLs(uris);
  });
}

}  // namespace moku

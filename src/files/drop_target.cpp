/*
 * Reads the lists a drag offers and answers the drag callbacks from them. Both list readers filter
 * the lines of forEachLine and pass the rest to a callback whose answer says whether to go on:
 * hasDraggedFiles stops at the first hit, droppedFileUris collects them all. No result is kept
 * between callbacks, so each one given an offer reads it afresh.
 */
#include "files/drop_target.h"

#include <optional>
#include <string_view>

#include "files/file_uri.h"
#include "util/trim.h"

namespace moku {

namespace {

// Calls `each` with every line of `text`, without its line break ("\n" or "\r\n").
template <typename Each>
void forEachLine(std::string_view text, Each each) {
  // A final line break adds no empty line after it: "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!each(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Each URI of a URI list that names a local file, in order; comment lines are skipped.
// `each` answers whether to go on.
template <typename Each>
void forEachFileUri(const std::optional<std::string>& uriList, Each each) {
  if (!uriList) return;
  forEachLine(*uriList, [&](std::string_view line) {
    const std::string_view uri = text::trimAscii(line, " \t");
    if (uri.empty() || uri.front() == '#') return true;
    // The parsed path serves only as a filter; the callback gets the URI as it was written.
    if (!pathFromFileUri(uri)) return true;
    return each(uri);
  });
}

// Each absolute path of the legacy list, one a line, until `each` answers false.
template <typename Each>
void forEachListedPath(const std::optional<std::string>& fileNames, Each each) {
  if (!fileNames) return;
  forEachLine(*fileNames, [&](std::string_view line) {
    // A path holds no NUL: such a line names no file.
    if (line.empty() || line.front() != '/' || line.find('\0') != std::string_view::npos) return true;
    if (hasDotSegment(line)) return true;
    return each(line);
  });
}

}  // namespace

bool hasDraggedFiles(const DragOffer& offer) {
  bool found = false;
  const auto stop = [&](std::string_view) {
    found = true;
    return false;
  };
  forEachFileUri(offer.uriList, stop);
  // The legacy list is looked at only when the URI list has no file, the same order
  // droppedFileUris follows.
  if (!found) forEachListedPath(offer.fileNameList, stop);
  return found;
}

std::vector<std::string> droppedFileUris(const DragOffer& offer) {
  std::vector<std::string> uris;
  forEachFileUri(offer.uriList, [&](std::string_view uri) {
    uris.emplace_back(uri);
    return true;
  });
  if (!uris.empty()) return uris;
  forEachListedPath(offer.fileNameList, [&](std::string_view path) {
    uris.push_back(fileUriFromPath(std::filesystem::path(path)));
    return true;
  });
  return uris;
}

DragOperation DropTarget::draggingEntered(const DragOffer& offer) {
  if (!hasDraggedFiles(offer)) return DragOperation::None;
  if (onFileDragHover) onFileDragHover(true);
  return DragOperation::Move;
}

// The hover was reported on entering, so it is not repeated for each movement.
DragOperation DropTarget::draggingUpdated(const DragOffer& offer) {
  return hasDraggedFiles(offer) ? DragOperation::Move : DragOperation::None;
}

void DropTarget::draggingExited() {
  if (onFileDragHover) onFileDragHover(false);
}

bool DropTarget::prepareForDragOperation(const DragOffer& offer) { return hasDraggedFiles(offer); }

bool DropTarget::performDragOperation(const DragOffer& offer) {
  // Hovering ends first, so the page's hover state is cleared even when the drop is then refused
  // for want of files or of a handler.
  if (onFileDragHover) onFileDragHover(false);
  const auto uris = droppedFileUris(offer);
  if (uris.empty() || !onFilesDropped) return false;
  onFilesDropped(uris);
  return true;
}

}  // namespace moku

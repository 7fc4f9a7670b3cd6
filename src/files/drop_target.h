#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/drag_destination.h"

namespace moku {

// The pet's web view as a place to drop files on. Drags that carry files are answered with
// Move and reported as hovering; everything else is refused. A drop hands its files over
// at once, as read.
class DropTarget : public DragDestination {
 public:
  // Set by the controller: hovering true when a file drag enters, false when any drag
  // leaves or is dropped; the dropped files as "file:" URIs.
  std::function<void(bool hovering)> onFileDragHover;
  std::function<void(const std::vector<std::string>& fileUris)> onFilesDropped;

  DragOperation draggingEntered(const DragOffer& offer) override;
  DragOperation draggingUpdated(const DragOffer& offer) override;
  void draggingExited() override;
  bool prepareForDragOperation(const DragOffer& offer) override;
  bool performDragOperation(const DragOffer& offer) override;
};

// Whether the drag carries files: a file URI in its URI list or, failing that, an absolute
// path in its legacy list of file names.
bool hasDraggedFiles(const DragOffer& offer);

// The dropped files in the order offered, duplicates and folders included, nothing checked
// on disk: the file URIs of the URI list; only when it has none, the absolute paths of the
// legacy list (one a line) made into file URIs. The two lists are never merged. A path with
// "." or ".." among its segments is left out: it would name one item and move another.
std::vector<std::string> droppedFileUris(const DragOffer& offer);

}  // namespace moku

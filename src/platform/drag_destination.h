#pragma once

#include <optional>
#include <string>

namespace moku {

// What a drag carries, in the two forms a drop target reads, as the source offered them;
// absent when the source does not offer that form.
struct DragOffer {
  std::optional<std::string> uriList;    // a "text/uri-list": one URI a line
  std::optional<std::string> fileNameList;  // the legacy file-name list: a path a line
};

// The answer to a drag moving over the view; the view shows it to the source.
enum class DragOperation { None, Move };

// Receives the drags that reach the web view, on the main thread. The view itself takes no
// part in dragging: a drag is refused unless this answers otherwise.
class DragDestination {
 public:
  virtual ~DragDestination() = default;

  virtual DragOperation draggingEntered(const DragOffer& offer) = 0;
  // The drag moved inside the view.
  virtual DragOperation draggingUpdated(const DragOffer& offer) = 0;
  // The drag left the view without being dropped.
  virtual void draggingExited() = 0;
  // The drag was let go over the view: whether the drop is taken at all.
  virtual bool prepareForDragOperation(const DragOffer& offer) = 0;
  // Then the drop itself; true when it was used. May run a modal dialog before returning.
  virtual bool performDragOperation(const DragOffer& offer) = 0;
};

}  // namespace moku

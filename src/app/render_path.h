#pragma once

#include <optional>
#include <vector>

#include "platform/graphics.h"
#include "platform/pet_web_view.h"

namespace moku {

// How the web view renders, decided once at start from the machine's render nodes: the
// GPU's accelerated path when a render node can be used, else the software path.
RenderPath chooseRenderPath(const std::vector<RenderNode>& renderNodes);

// A version of WebKit, as the running library gives it.
struct WebKitVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
};

// Whether WebKit's compositor redraws only the part of the window that changed in a frame
// (true), the whole window every frame (false), or as the engine does by default (none).
// WebKit before 2.52, with a transparent background, clears the whole frame and then
// redraws only what changed: a caret blinking in a panel leaves the caret alone on screen.
// There each frame is redrawn whole, which on the software path costs a little more CPU
// while something moves; from 2.52 the clear stays inside what is redrawn, and the software
// path redraws only what changed.
std::optional<bool> compositeOnlyWhatChanged(RenderPath path, WebKitVersion webkit);

}  // namespace moku

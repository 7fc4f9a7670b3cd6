#pragma once

#include <vector>

#include "platform/graphics.h"
#include "platform/pet_web_view.h"

namespace moku {

// How the web view renders, decided once at start from the machine's render nodes: the
// GPU's accelerated path when a render node can be used, else the software path.
RenderPath chooseRenderPath(const std::vector<RenderNode>& renderNodes);

}  // namespace moku

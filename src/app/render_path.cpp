#include "app/render_path.h"

#include <algorithm>

namespace moku {

RenderPath chooseRenderPath(const std::vector<RenderNode>& renderNodes) {
  // A node this process cannot open (no permission, no driver) is no GPU for it.
  const bool gpu = std::any_of(renderNodes.begin(), renderNodes.end(), [](const RenderNode& node) { return node.openable; });
  return gpu ? RenderPath::Gpu : RenderPath::Software;
}

}  // namespace moku

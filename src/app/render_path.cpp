#include "app/render_path.h"

#include <algorithm>
#include <tuple>

namespace moku {

namespace {

// The first WebKit that clears only what it redraws.
constexpr WebKitVersion kClearsOnlyWhatItRedraws{2, 52, 0};

bool before(WebKitVersion a, WebKitVersion b) {
  return std::tie(a.major, a.minor, a.micro) < std::tie(b.major, b.minor, b.micro);
}

}  // namespace

RenderPath chooseRenderPath(const std::vector<RenderNode>& renderNodes) {
  // A node this process cannot open (no permission, no driver) is no GPU for it.
  const bool gpu = std::any_of(renderNodes.begin(), renderNodes.end(), [](const RenderNode& node) { return node.openable; });
  return gpu ? RenderPath::Gpu : RenderPath::Software;
}

std::optional<bool> compositeOnlyWhatChanged(RenderPath path, WebKitVersion webkit) {
  // Off where it draws wrongly, whatever the engine's own default.
  if (before(webkit, kClearsOnlyWhatItRedraws)) return false;
  if (path == RenderPath::Software) return true;
  return std::nullopt;
}

}  // namespace moku

#include "platform/x11_window_reading.h"

#include <algorithm>

#include "util/utf8.h"

namespace moku {

namespace {

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

}  // namespace

std::optional<Rect> x11WindowFrame(const std::optional<X11WindowProperties::Geometry>& geometry,
                                   const std::vector<std::uint32_t>& frameExtents) {
  if (!geometry) return std::nullopt;
  const double border = geometry->border;
  Rect frame{geometry->x - border, geometry->y - border, geometry->width + 2 * border, geometry->height + 2 * border};
  if (frameExtents.size() == 4) {
    const double left = frameExtents[0], right = frameExtents[1], top = frameExtents[2], bottom = frameExtents[3];
    frame.x -= left;
    frame.y -= top;
    frame.width += left + right;
    frame.height += top + bottom;
  }
  return frame;
}

std::string x11ClassName(std::string_view wmClass) {
  const auto instanceEnd = wmClass.find('\0');
  if (instanceEnd == std::string_view::npos) return {};
  const auto rest = wmClass.substr(instanceEnd + 1);
  // Another program's bytes; the name goes to the page as text.
  return text::validUtf8(rest.substr(0, rest.find('\0')));
}

WindowInfo describeX11Window(const X11WindowProperties& window, const X11WindowAtoms& atoms,
                             const X11Placement& placement) {
  WindowInfo info;
  info.ownerProcess = window.pid.value_or(0);
  if (window.wmClass) info.ownerName = x11ClassName(*window.wmClass);

  // A window with several types takes the first one known.
  std::optional<WindowLayer> layer;
  for (auto type : window.types) {
    const auto known = std::find_if(atoms.types.begin(), atoms.types.end(), [&](const auto& t) { return t.first == type; });
    if (known != atoms.types.end()) {
      layer = known->second;
      break;
    }
  }
  // A window the window manager leaves alone (a menu, a tooltip) floats above the rest.
  if (!layer) layer = window.attributes && window.attributes->overrideRedirect ? WindowLayer::Popup : WindowLayer::Normal;
  info.layer = *layer;

  const auto has = [&](std::uint32_t state) {
    return std::find(window.states.begin(), window.states.end(), state) != window.states.end();
  };
  const bool onThisDesktop = !window.currentDesktop || !window.desktop || *window.desktop == *window.currentDesktop ||
                             *window.desktop == kAllDesktops || has(atoms.stateSticky);
  info.onScreen = window.attributes && window.attributes->viewable && !has(atoms.stateHidden) && onThisDesktop;

  if (auto frame = x11WindowFrame(window.geometry, window.frameExtents)) {
    const double scale = placement.scale > 0 ? placement.scale : 1;
    info.frame = Rect{frame->x / scale - placement.origin.x, frame->y / scale - placement.origin.y,
                      frame->width / scale, frame->height / scale};
  }
  return info;
}

}  // namespace moku

#include "platform/readers/x11_window_reading.h"

#include <algorithm>

#include "util/utf8.h"

namespace moku {

namespace {

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// The four sides of an extents property, or none when it has another length.
struct Sides {
  double left = 0, right = 0, top = 0, bottom = 0;
};
std::optional<Sides> sides(const std::vector<std::uint32_t>& extents) {
  if (extents.size() != 4) return std::nullopt;
  return Sides{double(extents[0]), double(extents[1]), double(extents[2]), double(extents[3])};
}

// `frame` cut to `bounds`; empty (at the nearest point of `bounds`) when they do not meet.
Rect clipped(const Rect& frame, const Rect& bounds) {
  const double left = std::clamp(frame.x, bounds.x, bounds.maxX());
  const double top = std::clamp(frame.y, bounds.y, bounds.maxY());
  const double right = std::clamp(frame.maxX(), left, bounds.maxX());
  const double bottom = std::clamp(frame.maxY(), top, bounds.maxY());
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace

std::optional<Rect> x11WindowFrame(const std::optional<X11WindowProperties::Geometry>& geometry,
                                   const std::vector<std::uint32_t>& frameExtents,
                                   const std::vector<std::uint32_t>& gtkFrameExtents) {
  if (!geometry) return std::nullopt;
  const double border = geometry->border;
  double left = geometry->x - border, top = geometry->y - border;
  double right = left + geometry->width + 2 * border, bottom = top + geometry->height + 2 * border;
  if (const auto frame = sides(frameExtents)) {
    left -= frame->left, right += frame->right, top -= frame->top, bottom += frame->bottom;
  }
  if (const auto margins = sides(gtkFrameExtents)) {
    // Margins that meet or cross leave nothing seen; the window keeps its place.
    left += margins->left, right -= margins->right, top += margins->top, bottom -= margins->bottom;
    right = std::max(right, left);
    bottom = std::max(bottom, top);
  }
  return Rect{left, top, right - left, bottom - top};
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

std::string x11ClassName(std::string_view wmClass) {
  const auto instanceEnd = wmClass.find('\0');
  if (instanceEnd == std::string_view::npos) return {};
  auto name = wmClass.substr(instanceEnd + 1);
  name = name.substr(0, name.find('\0'));
  return text::isUtf8(name) ? std::string(name) : latin1ToUtf8(name);
}

WindowInfo describeX11Window(const X11WindowProperties& window, const X11WindowAtoms& atoms,
                             const X11Placement& placement) {
  WindowInfo info;
  info.ownerProcess = window.pid.value_or(0);
  if (window.wmClass) info.ownerName = x11ClassName(*window.wmClass);

  const auto has = [&](std::uint32_t state) {
    return std::find(window.states.begin(), window.states.end(), state) != window.states.end();
  };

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
  // An ordinary window kept above the others floats; one kept below them (a desktop
  // widget) belongs with the desktop.
  if (*layer == WindowLayer::Normal && has(atoms.stateAbove)) layer = WindowLayer::Floating;
  if (*layer == WindowLayer::Normal && has(atoms.stateBelow)) layer = WindowLayer::Desktop;
  info.layer = *layer;

  const bool onThisDesktop = !window.currentDesktop || !window.desktop || *window.desktop == *window.currentDesktop ||
                             *window.desktop == kAllDesktops || has(atoms.stateSticky);
  info.onScreen = window.attributes && window.attributes->viewable && !has(atoms.stateHidden) && onThisDesktop;

  const auto frame = x11WindowFrame(window.geometry, window.frameExtents, window.gtkFrameExtents);
  const Rect& bounds = placement.bounds;
  if (frame && bounds.width > 0 && bounds.height > 0) {
    const double scale = placement.scale > 0 ? placement.scale : 1;
    info.frame = clipped(Rect{frame->x / scale - placement.origin.x, frame->y / scale - placement.origin.y,
                              frame->width / scale, frame->height / scale},
                         bounds);
  }
  return info;
}

}  // namespace moku

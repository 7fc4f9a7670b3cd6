#include "platform/readers/x11_window_reading.h"

#include <algorithm>

#include "util/utf8.h"

namespace moku {

namespace {

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// The X protocol carries a window's position in 16 signed bits and its size and border
// width in 16 unsigned bits: no window the server knows lies beyond.
constexpr double kMinCoordinate = -32768, kMaxCoordinate = 32767, kMaxSize = 65535;

// The four sides of an extents property, or none when it has another length.
struct Sides {
  double left = 0, right = 0, top = 0, bottom = 0;
};
std::optional<Sides> sides(const std::vector<std::uint32_t>& extents) {
  if (extents.size() != 4) return std::nullopt;
  return Sides{double(extents[0]), double(extents[1]), double(extents[2]), double(extents[3])};
}

}  // namespace

std::optional<Rect> x11WindowFrame(const std::optional<X11WindowProperties::Geometry>& geometry,
                                   const std::vector<std::uint32_t>& frameExtents,
                                   const std::vector<std::uint32_t>& gtkFrameExtents) {
  if (!geometry) return std::nullopt;
  const double border = std::min(double(geometry->border), kMaxSize);
  const double width = std::min(double(geometry->width), kMaxSize);
  const double height = std::min(double(geometry->height), kMaxSize);
  Rect frame{std::clamp(double(geometry->x), kMinCoordinate, kMaxCoordinate) - border,
             std::clamp(double(geometry->y), kMinCoordinate, kMaxCoordinate) - border, width + 2 * border,
             height + 2 * border};
  // The window manager's frame is an X window too; extents it could not have are no frame.
  if (const auto f = sides(frameExtents);
      f && frame.width + f->left + f->right <= kMaxSize && frame.height + f->top + f->bottom <= kMaxSize) {
    frame = Rect{frame.x - f->left, frame.y - f->top, frame.width + f->left + f->right,
                 frame.height + f->top + f->bottom};
  }
  // Shadow margins lie inside the window; margins that would leave none of it are not margins.
  if (const auto m = sides(gtkFrameExtents); m && m->left + m->right < width && m->top + m->bottom < height) {
    frame = Rect{frame.x + m->left, frame.y + m->top, frame.width - m->left - m->right,
                 frame.height - m->top - m->bottom};
  }
  return frame;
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

  if (const auto frame = x11WindowFrame(window.geometry, window.frameExtents, window.gtkFrameExtents)) {
    const double scale = placement.scale > 0 ? placement.scale : 1;
    info.frame = Rect{frame->x / scale - placement.origin.x, frame->y / scale - placement.origin.y,
                      frame->width / scale, frame->height / scale};
  }
  return info;
}

}  // namespace moku

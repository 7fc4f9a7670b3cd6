// What other programs' windows publish as X properties, with any length and any values:
// a window's frame is finite, never empty while the window has a size, and holds all of the
// window that its margins leave seen, wherever it lies; its class name reaches the page as
// UTF-8; and panels' struts narrow a monitor's work area to a finite, non-empty part of it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "platform/readers/struts.h"
#include "platform/readers/x11_window_reading.h"
#include "util/utf8.h"

namespace {

using moku::Rect;

std::uint32_t cardinal(moku::fuzz::Input& input) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | input.byte();
  return value;
}

bool finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.maxX() <= outer.maxX() && inner.maxY() <= outer.maxY();
}

// A window's own properties: the frame the window list gives it is finite, never empty while
// the window has a size, and holds the whole window less the margins it publishes, however
// far past the monitors it reaches; its class name reaches the page as UTF-8. Position and
// size come from the X server, in the 16 bits its protocol carries; the properties are what
// any program may write.
void checkWindow(moku::fuzz::Input& input) {
  moku::X11WindowProperties window;
  const unsigned char parts = input.byte();
  if (parts & 1) window.attributes = moku::X11WindowProperties::Attributes{(parts & 2) != 0, (parts & 4) != 0};
  if (parts & 8) {
    window.geometry = moku::X11WindowProperties::Geometry{
        static_cast<std::int16_t>(cardinal(input)), static_cast<std::int16_t>(cardinal(input)),
        static_cast<std::uint16_t>(cardinal(input)), static_cast<std::uint16_t>(cardinal(input)),
        static_cast<std::uint16_t>(cardinal(input))};
  }
  for (int n = input.byte() % 8; n > 0; --n) window.types.push_back(cardinal(input) % 8);
  for (int n = input.byte() % 8; n > 0; --n) window.states.push_back(cardinal(input) % 8);
  if (parts & 16) window.desktop = cardinal(input);
  if (parts & 32) window.currentDesktop = cardinal(input) % 4;
  if (parts & 64) window.pid = cardinal(input);
  for (int n = input.byte() % 7; n > 0; --n) window.frameExtents.push_back(cardinal(input));
  for (int n = input.byte() % 7; n > 0; --n) window.gtkFrameExtents.push_back(cardinal(input));
  if (parts & 128) window.wmClass = std::string(input.upTo('\x01'));

  moku::X11WindowAtoms atoms;
  atoms.stateHidden = 1;
  atoms.stateSticky = 2;
  atoms.stateAbove = 5;
  atoms.stateBelow = 6;
  atoms.types = {{3, moku::WindowLayer::Normal}, {4, moku::WindowLayer::Popup}};
  const double scale = 1 + input.byte() % 2;
  const moku::Point origin{double(input.byte() % 3) * 100, 0};
  const moku::X11Placement placement{origin, scale};
  const auto inPoints = [&](const Rect& r) {
    return Rect{r.x / scale - origin.x, r.y / scale - origin.y, r.width / scale, r.height / scale};
  };

  const auto info = moku::describeX11Window(window, atoms, placement);
  FUZZ_CHECK(moku::text::isUtf8(info.ownerName), "a window's class name reaches the page as other than UTF-8");
  FUZZ_CHECK(info.ownerName.find('\0') == std::string::npos, "a window's class name holds a NUL");
  FUZZ_CHECK(info.frame.has_value() == window.geometry.has_value(), "a measured window without a frame, or the reverse");
  if (info.frame) {
    FUZZ_CHECK(finite(*info.frame), "a window's frame is not finite");
    FUZZ_CHECK(info.frame->width >= 0 && info.frame->height >= 0, "a window's frame has a negative size");
    const auto& g = *window.geometry;
    const double b = g.border;
    const Rect whole{g.x - b, g.y - b, g.width + 2 * b, g.height + 2 * b};
    if (g.width > 0 && g.height > 0) {
      FUZZ_CHECK(info.frame->width > 0 && info.frame->height > 0, "a window with a size has an empty frame");
    }
    if (window.frameExtents.size() != 4 && window.gtkFrameExtents.size() != 4) {
      FUZZ_CHECK(*info.frame == inPoints(whole), "a window without extents is not reported as the server has it");
    }
    // What the margins leave of the window is seen, all of it, wherever it lies.
    Rect seen{double(g.x), double(g.y), double(g.width), double(g.height)};
    if (const auto& m = window.gtkFrameExtents; m.size() == 4) {
      seen = Rect{seen.x + m[0], seen.y + m[2], seen.width - m[0] - m[1], seen.height - m[2] - m[3]};
    }
    if (seen.width > 0 && seen.height > 0) {
      FUZZ_CHECK(inside(inPoints(seen), *info.frame), "a window's frame leaves out part of what is seen of it");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  moku::fuzz::Input input(data, size);
  const double scale = 1 + input.byte() % 3;
  // Two monitors side by side, the second one placed by the input, as RandR might.
  const Rect first{0, 0, 1920, 1080};
  const Rect second{double(input.byte() % 2 ? 1920 : 0), double(input.byte() % 2 ? 0 : 1080),
                    double(640 + input.byte() * 8), double(480 + input.byte() * 4)};
  const Rect desktop{0, 0, std::max(first.maxX(), second.maxX()), std::max(first.maxY(), second.maxY())};

  checkWindow(input);

  std::vector<moku::Strut> struts;
  while (!input.empty() && struts.size() < 16) {
    // Mostly the partial form's twelve values or the older form's four, now and then others.
    const unsigned char form = input.byte();
    std::vector<long> values(form % 8 == 0 ? form / 8 % 14 : form % 2 ? 12 : 4);
    for (auto& v : values) v = cardinal(input);
    if (auto strut = moku::strutFromCardinals(values, desktop.width * scale, desktop.height * scale, scale)) {
      FUZZ_CHECK(values.size() == 12 || values.size() == 4, "a strut from neither form");
      struts.push_back(*strut);
    }
  }

  for (const Rect& monitor : {first, second}) {
    const Rect beside = moku::workAreaBesideStruts(monitor, struts, desktop);
    FUZZ_CHECK(finite(beside), "a work area that is not finite");
    FUZZ_CHECK(beside.width > 0 && beside.height > 0, "struts left a monitor no work area");
    FUZZ_CHECK(inside(beside, monitor), "a work area reaches outside its monitor");
    // GDK reports the work area inside the monitor, or the whole monitor.
    const Rect reported{monitor.x, monitor.y + 30, monitor.width, monitor.height - 30};
    const Rect narrowed = moku::narrowedWorkArea(monitor, reported, struts, desktop);
    FUZZ_CHECK(finite(narrowed) && narrowed.width > 0 && narrowed.height > 0, "a narrowed work area that is empty");
    FUZZ_CHECK(inside(narrowed, reported), "a narrowed work area reaches outside the reported one");
  }
  return 0;
}

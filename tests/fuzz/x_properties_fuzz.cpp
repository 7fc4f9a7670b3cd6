// What other programs' windows publish as X properties, with any length and any values:
// a window's frame is finite and not negative in size, its class name reaches the page as
// UTF-8, and panels' struts narrow a monitor's work area to a finite, non-empty part of it.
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

// A window's own properties: the frame the window list gives it is finite, not negative in
// size, and its class name reaches the page as UTF-8.
void checkWindow(moku::fuzz::Input& input) {
  moku::X11WindowProperties window;
  const unsigned char parts = input.byte();
  if (parts & 1) window.attributes = moku::X11WindowProperties::Attributes{(parts & 2) != 0, (parts & 4) != 0};
  if (parts & 8) {
    window.geometry = moku::X11WindowProperties::Geometry{static_cast<std::int32_t>(cardinal(input)),
                                                          static_cast<std::int32_t>(cardinal(input)), cardinal(input),
                                                          cardinal(input), cardinal(input)};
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
  // The root window of two monitors, from the primary's corner.
  const Rect bounds{-origin.x, -origin.y, 3840 / scale, 1080 / scale};
  const moku::X11Placement placement{origin, scale, bounds};

  const auto info = moku::describeX11Window(window, atoms, placement);
  FUZZ_CHECK(moku::text::isUtf8(info.ownerName), "a window's class name reaches the page as other than UTF-8");
  FUZZ_CHECK(info.ownerName.find('\0') == std::string::npos, "a window's class name holds a NUL");
  FUZZ_CHECK(info.frame.has_value() == window.geometry.has_value(), "a measured window without a frame, or the reverse");
  if (info.frame) {
    FUZZ_CHECK(finite(*info.frame), "a window's frame is not finite");
    FUZZ_CHECK(info.frame->width >= 0 && info.frame->height >= 0, "a window's frame has a negative size");
    FUZZ_CHECK(inside(*info.frame, bounds), "a window's frame reaches beyond the screens");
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

#include "bridge/input_region.h"

#include <algorithm>
#include <cmath>

#include "app/app_delegate.h"
#include "bridge/page_calls.h"

namespace moku {

void InputRegion::tick() {
  if (regionCheckInFlight) return;
  if (ticksToSkip > 0) {
    --ticksToSkip;
    return;
  }
  regionCheckInFlight = true;
  app_.webView->evaluateJavaScript(page_call::hitRegion(), [weak = app_.weak_from_this()](const ScriptAnswer& result) {
    if (auto self = weak.lock()) self->inputRegion.answer(result);
  });
}

void InputRegion::answer(const ScriptAnswer& result) {
  regionCheckInFlight = false;
  auto& window = *app_.window;
  const Rect frame = window.frame();
  HitRegionAnswer read = readHitRegion(result, frame.width, frame.height);
  if (read.sampled) ticksToSkip = kTicksPerSampledAnswer - 1;

  // As with the point question: while a button is held on the pet the region does not
  // shrink under the press (the desktop keeps a press's events with the window anyway),
  // unless a file drag hovers, whose drop belongs to what lies beneath.
  const bool buttonHeld = app_.platform.pointer().state().pressedButtons != 0;
  if (buttonHeld && !app_.isFileDragHovering && !window.ignoresMouseEvents()) return;

  if (window.inputRegion() != read.region) window.setInputRegion(read.region);
}

namespace {

std::optional<double> finite(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<Rect> readRect(const nlohmann::json& entry) {
  std::optional<double> x, y, w, h;
  if (entry.is_array() && entry.size() == 4) {
    x = finite(entry[0]), y = finite(entry[1]), w = finite(entry[2]), h = finite(entry[3]);
  } else if (entry.is_object()) {
    auto field = [&](const char* name) -> std::optional<double> {
      const auto it = entry.find(name);
      return it == entry.end() ? std::nullopt : finite(*it);
    };
    x = field("x"), y = field("y"), w = field("width"), h = field("height");
  }
  if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  return Rect{*x, *y, *w, *h};
}

// Clipped to the window and widened to whole pixels: a pet edge at 10.5 still takes the
// click at pixel 10.
std::optional<Rect> clipped(const Rect& r, double width, double height) {
  const double left = std::floor(std::max(r.x, 0.0));
  const double top = std::floor(std::max(r.y, 0.0));
  const double right = std::ceil(std::min(r.maxX(), width));
  const double bottom = std::ceil(std::min(r.maxY(), height));
  if (right <= left || bottom <= top) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace

HitRegionAnswer readHitRegion(const ScriptAnswer& result, double width, double height) {
  HitRegionAnswer read;
  if (!result) return read;
  const nlohmann::json* list = &*result;
  if (result->is_object()) {
    const auto it = result->find("sampled");
    if (it == result->end()) return read;
    read.sampled = true;
    list = &*it;
  }
  if (!list->is_array()) return read;
  for (const auto& entry : *list) {
    const auto rect = readRect(entry);
    if (!rect) continue;
    if (const auto inside = clipped(*rect, width, height)) read.region.push_back(*inside);
  }
  if (read.region.size() > kMaxRegionRects) {
    Rect box = read.region.front();
    for (const auto& r : read.region) {
      const double right = std::max(box.maxX(), r.maxX()), bottom = std::max(box.maxY(), r.maxY());
      box.x = std::min(box.x, r.x);
      box.y = std::min(box.y, r.y);
      box.width = right - box.x;
      box.height = bottom - box.y;
    }
    read.region = {box};
  }
  return read;
}

}  // namespace moku

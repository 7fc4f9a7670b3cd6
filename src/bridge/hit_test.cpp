#include "bridge/hit_test.h"

#include <cmath>

#include "app/app_delegate.h"
#include "bridge/page_calls.h"

namespace moku {

void HitTest::startHitTestTimer() {
  hitTimer = app_.platform.mainQueue().scheduleRepeating(kInterval, [weak = app_.weak_from_this()] {
    if (auto self = weak.lock()) self->hitTest.tick();
  });
}

void HitTest::tick() {
  if (app_.isHiddenByUser || hitCheckInFlight || app_.inputRegion.regionCheckInFlight) return;

  auto& window = *app_.window;
  const PointerState pointer = app_.platform.pointer().state();

  // A press or drag on the pet: follow it across screens instead of asking the page. A file
  // dragged in from elsewhere also holds a button, but the page must still be asked then.
  if (pointer.pressedButtons != 0 && !window.ignoresMouseEvents() && !app_.isFileDragHovering) {
    dragFollow(pointer.location);
    return;
  }
  // Where the pointer cannot be followed, the window's input region follows the pet.
  if (!app_.platform.pointer().knowsGlobalLocation()) {
    app_.inputRegion.tick();
    return;
  }

  const Point p = pointer.location;
  if (std::fabs(p.x - lastMouseLoc.x) < kMovementThreshold && std::fabs(p.y - lastMouseLoc.y) < kMovementThreshold) {
    return;
  }
  lastMouseLoc = p;

  const Rect frame = window.frame();
  if (!frame.contains(p)) {
    if (!window.ignoresMouseEvents()) window.setIgnoresMouseEvents(true);
    return;
  }

  // Page coordinates: from the window's top-left corner, y down.
  hitCheckInFlight = true;
  app_.webView->evaluateJavaScript(page_call::hitTest(p.x - frame.x, frame.y + frame.height - p.y),
                                   [weak = app_.weak_from_this()](const ScriptAnswer& result) {
                                     if (auto self = weak.lock()) self->hitTest.answer(result);
                                   });
}

void HitTest::dragFollow(Point pointer) {
  const auto screens = app_.platform.screens().screens();
  if (screens.size() <= 1) return;
  if (app_.window->frame().contains(pointer)) return;

  const auto current = app_.windowScreen();
  for (const auto& screen : screens) {
    if (screen.frame.contains(pointer) && (!current || screen.id != current->id)) {
      app_.moveWindowToScreen(screen, pointer);
      return;
    }
  }
}

void HitTest::answer(const ScriptAnswer& result) {
  hitCheckInFlight = false;

  const bool onPet = isOnPet(result);
  // The buttons now, not at the question: the press may have ended meanwhile.
  const bool buttonHeld = app_.platform.pointer().state().pressedButtons != 0;

  // With a button held a "no" is usually a drag outrunning the pet, which must keep the
  // mouse; only a hovering file drag gives it up, so the drop goes to what lies beneath.
  bool ignore;
  if (onPet) {
    ignore = false;
  } else if (!buttonHeld || app_.isFileDragHovering) {
    ignore = true;
  } else {
    return;
  }

  auto& window = *app_.window;
  if (window.ignoresMouseEvents() != ignore) window.setIgnoresMouseEvents(ignore);
}

bool isOnPet(const ScriptAnswer& result) {
  if (!result) return false;
  if (result->is_boolean()) return result->get<bool>();
  if (result->is_number_integer()) return result->get<std::int64_t>() != 0;
  if (result->is_number_unsigned()) return result->get<std::uint64_t>() != 0;
  if (result->is_number_float()) return result->get<double>() != 0;
  return false;
}

}  // namespace moku

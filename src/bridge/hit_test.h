#pragma once

#include <memory>

#include "platform/geometry.h"
#include "platform/main_queue.h"
#include "platform/pet_web_view.h"

namespace moku {

class AppDelegate;

// Click-through: the window takes the mouse only where the page says the pet is drawn.
// A repeating timer watches the pointer and asks the page; while a button is held on the
// pet, the same timer carries the window to the screen the pointer is dragged onto.
class HitTest {
 public:
  explicit HitTest(AppDelegate& app) : app_(app) {}

  static constexpr std::chrono::milliseconds kInterval{80};
  // A tick is skipped while the pointer moved less than this on both axes.
  static constexpr double kMovementThreshold = 3.0;

  // Once, at launch. The timer holds the controller weakly and is never stopped.
  void startHitTestTimer();
  void tick();
  // The page's answer to the last question asked.
  void answer(const ScriptAnswer& result);

  std::unique_ptr<Timer> hitTimer;
  Point lastMouseLoc;  // where the pointer was at the last tick that passed the movement test
  bool hitCheckInFlight = false;

 private:
  void dragFollow(Point pointer);

  AppDelegate& app_;
};

// The page's answer read as "the pointer is on the pet": a Boolean or number that is not
// zero. Errors, strings, null and everything else are "no".
bool isOnPet(const ScriptAnswer& result);

}  // namespace moku

#include "desktop/typing_monitor.h"

#include "app/app_delegate.h"
#include "bridge/page_calls.h"

namespace moku {

namespace {

// A press older than this at a tick is one that an earlier tick should have seen.
constexpr double kRecentPress = 0.25;

}  // namespace

void TypingMonitor::startGlobalTypingMonitor() {
  lastKeySecs = app_.platform.keyActivity().secondsSinceLastKeyDown();
  typingTimer = app_.platform.mainQueue().scheduleRepeating(kInterval, [weak = app_.weak_from_this()] {
    if (auto self = weak.lock()) self->typingMonitor.sample();
  });
}

void TypingMonitor::sample() {
  if (app_.isHiddenByUser) return;
  const double s = app_.platform.keyActivity().secondsSinceLastKeyDown();
  const bool pressed = isNewKeyPress(s, lastKeySecs);
  lastKeySecs = s;
  if (pressed) app_.pageCall(page_call::globalKey());
}

bool isNewKeyPress(double secondsSinceKey, double previousSecondsSinceKey) {
  return secondsSinceKey > 0 && secondsSinceKey < kRecentPress && secondsSinceKey < previousSecondsSinceKey;
}

}  // namespace moku

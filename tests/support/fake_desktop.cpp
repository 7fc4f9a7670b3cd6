/*
 * Answers window walks and key-press ages from state the test sets.
 */
#include "fake_desktop.h"

namespace moku::testing {

void FakeWindowList::walkFrontToBack(const std::function<bool(const WindowInfo&)>& visit) {
  std::lock_guard lock(mutex_);
  ++walks;
  for (const auto& window : windows) {
    ++visited;
    if (visit(window)) return;
  }
}

double FakeKeyActivity::secondsSinceLastKeyDown() {
  ++queries;
  // Without a press, the session's hour is added: at 5 s the answer is 3605 s.
  const auto since = lastPress ? clock_.now - *lastPress : clock_.now + kSessionAge;
  return std::chrono::duration<double>(since).count();
}

}  // namespace moku::testing

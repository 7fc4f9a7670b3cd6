#include "app/app_delegate.h"
#include "bridge/page_calls.h"

namespace moku {

namespace {
// Used when the desktop reports no screen at all; the first screen change corrects it.
constexpr Rect kFallbackWorkArea{0, 0, 1440, 900};
}  // namespace

Rect AppDelegate::primaryWorkFrame() const {
  const auto main = platform.screens().mainScreen();
  return main ? main->visibleFrame : kFallbackWorkArea;
}

std::optional<Screen> AppDelegate::windowScreen() const {
  std::optional<Screen> best;
  double bestArea = 0;
  const Rect frame = window->frame();
  for (const auto& screen : platform.screens().screens()) {
    const double area = frame.intersectionArea(screen.frame);
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  return best;
}

void AppDelegate::moveWindowToScreen(const std::optional<Screen>& screen, std::optional<Point> cursor) {
  if (!screen) return;
  const Rect work = screen->visibleFrame;
  window->setFrame(work);
  // The pointer from the work area's top-left corner, y down; it may lie outside it.
  pageCall(cursor ? page_call::movedToScreen(cursor->x - work.x, work.y + work.height - cursor->y)
                  : page_call::movedToScreenWithoutPointer());
}

void AppDelegate::screenDidChange() {
  auto screen = windowScreen();
  if (!screen) screen = platform.screens().mainScreen();
  if (!screen) return;
  if (window->frame() == screen->visibleFrame) return;
  window->setFrame(screen->visibleFrame);
}

void AppDelegate::systemDidWake() { pageCall(page_call::systemWake()); }

}  // namespace moku

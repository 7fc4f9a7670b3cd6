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

void AppDelegate::makeHome(ScreenId screen) {
  windowHomeScreen = screen;
  frameCorrectionsLeft = kFrameCorrections;
}

void AppDelegate::moveWindowToScreen(const std::optional<Screen>& screen, std::optional<Point> cursor) {
  if (!screen) return;
  const Rect work = screen->visibleFrame;
  makeHome(screen->id);
  window->setFrame(work);
  // The pointer from the work area's top-left corner, y down; it may lie outside it.
  pageCall(cursor ? page_call::movedToScreen(cursor->x - work.x, work.y + work.height - cursor->y)
                  : page_call::movedToScreenWithoutPointer());
}

// The screen the shell last placed the window on, while it is attached: a window manager
// may shove the window onto another monitor as the layout changes, before the shell hears
// of the change.
void AppDelegate::screenDidChange() {
  auto screen = homeScreen();
  if (!screen) screen = windowScreen();
  if (!screen) screen = platform.screens().mainScreen();
  if (!screen) return;
  makeHome(screen->id);
  if (window->frame() == screen->visibleFrame) return;
  window->setFrame(screen->visibleFrame);
}

std::optional<Screen> AppDelegate::homeScreen() const {
  if (!windowHomeScreen) return std::nullopt;
  for (const auto& screen : platform.screens().screens()) {
    if (screen.id == *windowHomeScreen) return screen;
  }
  // Its monitor has gone: the screen change that follows chooses another.
  return std::nullopt;
}

void AppDelegate::windowFrameDidChange() {
  if (frameCorrectionsLeft <= 0) return;
  const auto home = homeScreen();
  if (!home || window->frame() == home->visibleFrame) return;
  --frameCorrectionsLeft;
  window->setFrame(home->visibleFrame);
}

void AppDelegate::returnWindowHome() {
  frameCorrectionsLeft = kFrameCorrections;
  const auto home = homeScreen();
  if (home && window->frame() != home->visibleFrame) window->setFrame(home->visibleFrame);
}

void AppDelegate::systemDidWake() { pageCall(page_call::systemWake()); }

}  // namespace moku

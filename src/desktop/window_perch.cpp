#include "desktop/window_perch.h"

#include <array>
#include <string_view>

#include "app/app_delegate.h"
#include "bridge/page_calls.h"
#include "bridge/script_text.h"

namespace moku {

namespace {

// Windows of these names belong to the desktop or to the pet, whatever else they say.
constexpr std::array<std::string_view, 3> kExcludedOwners{"Moku", "Window Server", "Dock"};

// A window must be larger than this on both sides to be sat on.
constexpr double kMinWidth = 260;
constexpr double kMinHeight = 180;

// Where the work area of `home` begins, from the primary screen's top-left corner (the first
// of `screens`), y down: the window list's coordinates.
PerchInsets perchOrigin(const std::vector<Screen>& screens, const Screen& home) {
  // Screens are y-up from the primary's bottom edge; the window list is y-down from its top.
  const Rect& primary = screens.front().frame;
  return PerchInsets{home.visibleFrame.x - primary.x, primary.maxY() - home.visibleFrame.maxY()};
}

}  // namespace

void WindowPerch::setWindowPerchEnabled(bool enabled) {
  perchEnabled = enabled;
  // The first report after any switch goes out even when nothing changed.
  lastPerchKey.clear();
  perchTimer.reset();
  if (!enabled) return;

  pollActiveWindow();
  perchTimer = app_.platform.mainQueue().scheduleRepeating(kInterval, [weak = app_.weak_from_this()] {
    if (auto self = weak.lock()) self->windowPerch.pollActiveWindow();
  });
}

void WindowPerch::pollActiveWindow() {
  if (!perchEnabled || app_.isHiddenByUser || perchPollInFlight) return;

  // Frames go to the page from the corner of the work area the pet's window covers, on
  // whichever monitor that is.
  const auto screens = app_.platform.screens().screens();
  const auto home = app_.windowScreen();
  if (screens.empty() || !home) return;
  const PerchInsets origin = perchOrigin(screens, *home);
  const std::int64_t ownProcess = app_.platform.application().processIdentifier();

  perchPollInFlight = true;
  auto& windows = app_.platform.windowList();
  auto& mainQueue = app_.platform.mainQueue();
  app_.platform.workers().post([&windows, &mainQueue, origin, ownProcess, weak = app_.weak_from_this()] {
    auto candidate = findPerchCandidate(windows, origin, ownProcess);
    mainQueue.post([weak, candidate = std::move(candidate)] {
      if (auto self = weak.lock()) self->windowPerch.reportActiveWindow(candidate);
    });
  });
}

void WindowPerch::reportActiveWindow(const std::optional<PerchCandidate>& candidate) {
  perchPollInFlight = false;
  if (!candidate || !perchEnabled || app_.isHiddenByUser) return;

  auto key = perchKey(*candidate);
  if (key == lastPerchKey) return;
  lastPerchKey = std::move(key);
  app_.pageCall(
      page_call::activeWindow(candidate->ownerName, candidate->x, candidate->y, candidate->width, candidate->height));
}

bool isPerchable(const WindowInfo& window, std::int64_t ownProcess) {
  if (!window.onScreen) return false;
  if (window.layer != WindowLayer::Normal) return false;
  if (window.ownerProcess == ownProcess) return false;
  if (window.ownerName.empty()) return false;
  for (auto excluded : kExcludedOwners) {
    if (window.ownerName == excluded) return false;
  }
  if (!window.frame) return false;
  return window.frame->width > kMinWidth && window.frame->height > kMinHeight;
}

std::optional<PerchCandidate> findPerchCandidate(WindowList& windows, PerchInsets origin, std::int64_t ownProcess) {
  std::optional<PerchCandidate> found;
  windows.walkFrontToBack([&](const WindowInfo& window) {
    if (!isPerchable(window, ownProcess)) return false;
    const Rect& frame = *window.frame;
    found = PerchCandidate{window.ownerName, frame.x - origin.left, frame.y - origin.top, frame.width, frame.height};
    return true;
  });
  return found;
}

std::string perchKey(const PerchCandidate& candidate) {
  using script_text::fixed;
  return candidate.ownerName + "|" + fixed(candidate.x, 0) + "|" + fixed(candidate.y, 0) + "|" +
         fixed(candidate.width, 0) + "|" + fixed(candidate.height, 0);
}

}  // namespace moku

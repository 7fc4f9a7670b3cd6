#include "platform/linux/latest_window_report.h"

#include "platform/readers/kwin_window_report.h"

namespace moku::linux_desktop {

void LatestWindowReport::take(std::string_view report) {
  // Kept only up to what the reader takes: a larger one is no report.
  const bool fits = report.size() <= kwin_report::kMaxReportBytes;
  std::lock_guard lock(stateMutex_);
  report_ = fits ? std::string(report) : std::string();
  ++reportNumber_;
}

void LatestWindowReport::setPrimaryOrigin(Point origin) {
  std::lock_guard lock(stateMutex_);
  origin_ = origin;
}

void LatestWindowReport::walk(const std::function<bool(const WindowInfo&)>& visit) {
  std::lock_guard walk(walkMutex_);
  std::string report;
  bool fresh = false;
  Point origin;
  {
    std::lock_guard lock(stateMutex_);
    if (reportNumber_ != readNumber_) {
      report = report_;
      readNumber_ = reportNumber_;
      fresh = true;
    }
    origin = origin_;
  }
  if (fresh) windows_ = kwin_report::windowsOfReport(report);
  for (WindowInfo window : windows_) {
    if (window.frame) {
      window.frame->x -= origin.x;
      window.frame->y -= origin.y;
    }
    if (visit(window)) return;
  }
}

}  // namespace moku::linux_desktop

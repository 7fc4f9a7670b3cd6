// What Moku's GNOME Shell extension reports, as anything that reaches Moku's bus name could
// send it: the work areas come back inside their monitors and finite, never more monitors
// than the cap; the windows are finite frames with UTF-8-or-empty names; a window frame is
// real and not empty.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/readers/gnome_shell_report.h"
#include "platform/readers/kwin_window_report.h"
#include "platform/readers/window_report_fields.h"

namespace {

using moku::Rect;

bool finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

std::int32_t int32(moku::fuzz::Input& input) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | input.byte();
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  moku::fuzz::Input input(data, size);
  const unsigned char which = input.byte();
  if (which % 3 == 0) {
    const std::string text(input.rest());
    const auto monitors = moku::gnome_shell::workAreasOfReport(text);
    FUZZ_CHECK(monitors.size() <= moku::gnome_shell::kMaxMonitors, "more monitors than the cap");
    FUZZ_CHECK(text.size() <= moku::gnome_shell::kMaxWorkAreasBytes || monitors.empty(), "an oversized report was read");
    for (const auto& monitor : monitors) {
      FUZZ_CHECK(finite(monitor.frame) && finite(monitor.workArea), "a monitor that is not finite");
      FUZZ_CHECK(monitor.frame.width > 0 && monitor.frame.height > 0, "an empty monitor");
      const auto area = moku::gnome_shell::workAreaOf(monitors, monitor.frame);
      if (!area) continue;
      FUZZ_CHECK(area->width > 0 && area->height > 0, "an empty work area");
      // Found by its frame, which may be another monitor's of the same frame: inside it either way.
      FUZZ_CHECK(area->x >= monitor.frame.x && area->y >= monitor.frame.y && area->maxX() <= monitor.frame.maxX() &&
                     area->maxY() <= monitor.frame.maxY(),
                 "a work area outside its monitor");
    }
  } else if (which % 3 == 1) {
    const std::string text(input.rest());
    const auto windows = moku::kwin_report::windowsOfReport(text);
    FUZZ_CHECK(windows.size() <= moku::kwin_report::kMaxWindows, "more windows than the cap");
    for (const auto& window : windows) {
      FUZZ_CHECK(window.ownerName.size() <= moku::window_fields::kMaxNameBytes, "a name over the cap");
      FUZZ_CHECK(!window.frame || (finite(*window.frame) && window.frame->width >= 0 && window.frame->height >= 0),
                 "a frame that is not finite or of negative size");
      FUZZ_CHECK(window.ownerProcess >= 0, "a negative process");
    }
  } else {
    const auto frame = moku::gnome_shell::windowFrameOfReport(int32(input), int32(input), int32(input), int32(input));
    if (frame) {
      FUZZ_CHECK(frame->width > 0 && frame->height > 0, "an empty window frame");
      FUZZ_CHECK(std::fabs(frame->x) <= moku::window_fields::kMaxCoordinate &&
                     std::fabs(frame->maxX()) <= 2 * moku::window_fields::kMaxCoordinate,
                 "a window frame beyond a real desktop");
    }
  }
  return 0;
}

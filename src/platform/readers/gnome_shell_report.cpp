/*
 * Turns the extension's signals into rectangles. workAreasOfReport parses the JSON into pairs of
 * frame and work area, and workAreaOf then looks one monitor up in that list; windowFrameOfReport
 * checks four plain integers on its own.
 */
#include "platform/readers/gnome_shell_report.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/readers/window_report_fields.h"

namespace moku::gnome_shell {

std::vector<MonitorArea> workAreasOfReport(std::string_view text) {
  if (text.size() > kMaxWorkAreasBytes) return {};
  const auto report = nlohmann::json::parse(text, nullptr, false);
  if (report.is_discarded() || !report.is_object()) return {};
  const auto list = report.find("monitors");
  if (list == report.end() || !list->is_array() || list->size() > kMaxMonitors) return {};
  std::vector<MonitorArea> monitors;
  for (const auto& entry : *list) {
    const auto frame = window_fields::rect(entry, "frame");
    const auto workArea = window_fields::rect(entry, "workArea");
    // One bad entry drops the whole report, so a caller gets no partial list. The work area's size
    // is not checked here: workAreaOf clips it and answers none when nothing is left.
    if (!frame || !workArea || frame->width <= 0 || frame->height <= 0) return {};
    monitors.push_back({*frame, *workArea});
  }
  return monitors;
}

std::optional<Rect> workAreaOf(const std::vector<MonitorArea>& monitors, const Rect& monitor) {
  // The frames must be equal, not just overlap, so `monitor` has to be in the shell's layout
  // coordinates.
  const auto found = std::find_if(monitors.begin(), monitors.end(), [&](const MonitorArea& m) { return m.frame == monitor; });
  if (found == monitors.end()) return std::nullopt;
  const Rect& area = found->workArea;
  const double left = std::max(area.x, monitor.x);
  const double top = std::max(area.y, monitor.y);
  const double right = std::min(area.maxX(), monitor.maxX());
  const double bottom = std::min(area.maxY(), monitor.maxY());
  if (right <= left || bottom <= top) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

std::optional<Rect> windowFrameOfReport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  // Takes a double so that the lowest 32-bit integer has an absolute value too.
  const auto real = [](double v) { return std::fabs(v) <= window_fields::kMaxCoordinate; };
  if (width <= 0 || height <= 0 || !real(x) || !real(y) || !real(width) || !real(height)) return std::nullopt;
  return Rect{double(x), double(y), double(width), double(height)};
}

}  // namespace moku::gnome_shell

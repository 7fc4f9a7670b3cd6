#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every script the shell evaluates in the page. Each calls a global page function only
// when the page has defined it, so a page without it ignores the call.
namespace moku::page_call {

// Fixed words the page understands.
namespace tray_action {
inline constexpr std::string_view ResetPos = "reset-pos";
inline constexpr std::string_view OpenWardrobe = "open-wardrobe";
inline constexpr std::string_view OpenAssistant = "open-assistant";
inline constexpr std::string_view OpenSettings = "open-settings";
inline constexpr std::string_view SingleScreen = "single-screen";
}  // namespace tray_action

std::string systemWake();
// x, y: the pointer from the new work area's top-left corner, y down.
std::string movedToScreen(double x, double y);
std::string movedToScreenWithoutPointer();
std::string fileDragHover(bool hovering);
std::string trayAction(std::string_view action);

// The page's hit function, asked about a point in page coordinates; the answer is used.
std::string hitTest(double x, double y);
// Where the pet takes the mouse: the page's region function when it has one, otherwise its
// hit function asked at the centre of every cell of a grid of this many pixels, the cells
// on the pet answered row by row as {sampled: [[x, y, width, height], ...]}.
inline constexpr int kHitRegionGridStep = 16;
std::string hitRegion();

std::string httpResponse(std::string_view reqId, bool ok, long status, std::string_view body,
                         std::string_view error);
std::string httpResponseInvalidUrl(std::string_view reqId);

// kind: "started", "partial", "recognizing", "final", "cancelled" or "error".
std::string voiceEvent(std::string_view kind, std::string_view text);
std::string voiceLevel(double level);

std::string icsData(std::string_view calendarData, std::string_view summary);
std::string icsCredentialsRejected();
std::string icsUnreachable(std::string_view host);

// stage: "downloading", "installing" or "error".
std::string updateProgress(std::string_view stage, std::string_view message);

std::string filesEaten(long count, std::string_view name);
std::string globalKey();
std::string activeWindow(std::string_view appName, double x, double y, double width, double height);

}  // namespace moku::page_call

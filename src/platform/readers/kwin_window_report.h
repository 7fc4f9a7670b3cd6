#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_list.h"

// KWin tells programs nothing about its windows, but runs scripts it is given over D-Bus.
// Moku gives it a small script that sends Moku the windows on screen, front first, each time
// they change; these are the script and the reader of what it sends. Only KWin can send it
// (the receiver checks the sender), but it is still read as outside input: bounded, and a
// report that is not as the script writes it yields no window.
namespace moku::kwin_report {

// Windows the script describes: more than enough to find the frontmost ordinary one.
constexpr std::size_t kScriptWindows = 64;
// A report of kScriptWindows windows with long names takes a few dozen kilobytes.
constexpr std::size_t kMaxReportBytes = 256 * 1024;
constexpr std::size_t kMaxWindows = 256;

// The script's name in KWin, the file it is written to, and what Moku offers it on the bus.
constexpr std::string_view kPluginName = "moku-window-report";
constexpr std::string_view kScriptFile = "kwin-window-report.js";
constexpr std::string_view kObjectPath = "/com/brindlewood/mokupet/WindowReport";
constexpr std::string_view kInterface = "com.brindlewood.mokupet.WindowReport";
constexpr std::string_view kMethod = "Windows";

// Where the script sends its reports: a method that takes one string, the report.
struct Receiver {
  std::string busName;  // Moku's unique name on the session bus
  std::string objectPath;
  std::string interface;
  std::string method;
};

// The script's text (JavaScript for KWin 5.27 and 6).
std::string script(const Receiver& receiver);

// The windows of a report, front first, frames in KWin's layout coordinates. Empty for a
// report that is malformed, too large or names too many windows.
std::vector<WindowInfo> windowsOfReport(std::string_view json);

}  // namespace moku::kwin_report

/*
 * Writes the JavaScript source for calls from the shell into the page; these functions only return
 * text, and running it is left to the caller. Plain notifications go through guarded, so a page
 * that lacks the function skips the call instead of throwing. The two hit questions use a
 * conditional instead, because their caller reads the result. Free text such as response bodies
 * travels as base64, while short names are escaped and stay readable.
 */
#include "bridge/page_calls.h"

#include "bridge/script_text.h"

namespace moku::page_call {

namespace {

using script_text::base64;
using script_text::boolean;
using script_text::escaped;
using script_text::fixed;

// Adds the quotes but escapes nothing: text holding a quote, backslash or line break must go
// through escaped or base64 first.
std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

// "window.f && window.f(<arguments>)"
std::string guarded(std::string_view function, std::string_view arguments) {
  std::string out = "window.";
  out += function;
  out += " && window.";
  out += function;
  out += '(';
  out += arguments;
  out += ')';
  return out;
}

// The parts may view temporaries of the calling expression, since they are copied before it ends.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto part : parts) {
    // The comma depends on what is already written, so an empty first part would vanish and shift
    // the arguments; an empty string is passed as '' instead.
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

}  // namespace

std::string systemWake() { return guarded("__mokuOnSystemWake", ""); }

std::string movedToScreen(double x, double y) {
  return guarded("__mokuMovedToScreen", joined({fixed(x, 1), fixed(y, 1)}));
}

// Keeps the two-number form of movedToScreen, with -1, -1 where no pointer is known.
std::string movedToScreenWithoutPointer() { return guarded("__mokuMovedToScreen", "-1, -1"); }

std::string fileDragHover(bool hovering) { return guarded("__mokuOnFileDragHover", boolean(hovering)); }

std::string trayAction(std::string_view action) { return guarded("__mokuOnTrayAction", quoted(action)); }

// A page without the function answers false, which isOnPet reads as not on the pet.
std::string hitTest(double x, double y) {
  return "window.__mokuHitTest ? window.__mokuHitTest(" + fixed(x, 1) + ", " + fixed(y, 1) + ") : false";
}

// Prefers the page's own list of rectangles, then a scan with the point question, then an empty
// list. The scan tests the centre of each grid cell and merges neighbouring hits in a row: with a
// step of 10, hits at x 20 and 30 in row 40 become [20, 40, 20, 10]. The sampled wrapper tells
// readHitRegion that the costly way was used, so that InputRegion asks less often.
std::string hitRegion() {
  const std::string step = std::to_string(kHitRegionGridStep);
  return "window.__mokuHitRegion ? window.__mokuHitRegion() : window.__mokuHitTest ? (function (t) {"
         " var s = " + step + ", w = window.innerWidth, h = window.innerHeight, out = [];"
         " for (var y = 0; y < h; y += s) { var from = -1;"
         " for (var x = 0; x <= w; x += s) { var on = x < w && !!t(x + s / 2, y + s / 2);"
         " if (on && from < 0) from = x;"
         " if (!on && from >= 0) { out.push([from, y, x - from, s]); from = -1; } } }"
         " return {sampled: out}; })(window.__mokuHitTest) : []";
}

// The request id is the page's own text; escaping it keeps an id holding a quote from
// breaking the call, and leaves every ordinary id as it was.
std::string httpResponse(std::string_view reqId, bool ok, long status, std::string_view body,
                         std::string_view error) {
  return guarded("__mokuOnHttpResponse", joined({quoted(escaped(reqId)), boolean(ok), std::to_string(status),
                                                 quoted(base64(body)), quoted(error)}));
}

// Same five arguments as httpResponse, with status 0 and an empty body.
std::string httpResponseInvalidUrl(std::string_view reqId) {
  return guarded("__mokuOnHttpResponse", joined({quoted(escaped(reqId)), "false", "0", "''", "'invalid_url'"}));
}

std::string voiceEvent(std::string_view kind, std::string_view text) {
  return guarded("__mokuOnVoiceEvent", joined({quoted(kind), quoted(base64(text))}));
}

std::string voiceLevel(double level) { return guarded("__mokuOnVoiceLevel", fixed(level, 2)); }

// On success the middle argument, the error text, is empty; the two failure calls below fill it
// and leave out the summary.
std::string icsData(std::string_view calendarData, std::string_view summary) {
  return guarded("__mokuOnICSData", joined({quoted(base64(calendarData)), "''", quoted(base64(summary))}));
}

std::string icsCredentialsRejected() { return guarded("__mokuOnICSData", "'', '用户名或专属密码不正确'"); }

std::string icsUnreachable(std::string_view host) {
  return guarded("__mokuOnICSData", joined({"''", quoted("无法连接 " + escaped(host))}));
}

std::string updateProgress(std::string_view stage, std::string_view message) {
  return guarded("__mokuOnUpdateProgress", joined({quoted(stage), quoted(base64(message))}));
}

std::string filesEaten(long count, std::string_view name) {
  return guarded("__mokuOnFilesEaten", joined({std::to_string(count), quoted(escaped(name))}));
}

std::string globalKey() { return guarded("__mokuOnGlobalKey", ""); }

// Passes one object, since the bridge script's __mokuOnActiveWindow forwards a single value to its
// callbacks.
std::string activeWindow(std::string_view appName, double x, double y, double width, double height) {
  return guarded("__mokuOnActiveWindow", "{appName:" + quoted(escaped(appName)) + ",x:" + fixed(x, 1) +
                                             ",y:" + fixed(y, 1) + ",width:" + fixed(width, 1) +
                                             ",height:" + fixed(height, 1) + "}");
}

}  // namespace moku::page_call

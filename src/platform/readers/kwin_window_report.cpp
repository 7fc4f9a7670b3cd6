/*
 * Builds the JavaScript that runs inside KWin and reads back the JSON it sends over D-Bus.
 * script() fills two placeholders of a constant template; the running script connects to workspace
 * and window signals, sends one report at the start and more as things change. windowsOfReport
 * turns such a report into WindowInfo values in the order of the list, which the script has
 * already made front first. The keys written by describe() in the script and those looked up in
 * windowsOfReport are one format and have to change together.
 */
#include "platform/readers/kwin_window_report.h"

#include <nlohmann/json.hpp>

#include "platform/readers/window_report_fields.h"

namespace moku::kwin_report {

namespace {

using nlohmann::json;

// The script is written for both KWin 5.27 (clientList, clientActivated, clientMinimized,
// per-window stackingOrder, one desktop number per window) and KWin 6 (stackingOrder,
// windowActivated, per-window signals only, desktops as objects), using whichever the running
// KWin offers. Changes that come together (an activation restacks two windows) are sent once,
// from a zero-length timer. A window KWin still shows while it closes is left out.
constexpr std::string_view kScript = R"JS((function () {
  var receiver = @RECEIVER@;
  var limit = @LIMIT@;

  function frontFirst() {
    var windows = [];
    var source = workspace.stackingOrder !== undefined ? workspace.stackingOrder
        : (workspace.windowList ? workspace.windowList() : workspace.clientList());
    for (var i = 0; i < source.length; i++) {
      if (!source[i].deleted) windows.push(source[i]);
    }
    if (workspace.stackingOrder === undefined) {
      windows.sort(function (a, b) { return a.stackingOrder - b.stackingOrder; });
    }
    return windows.reverse();
  }

  function sameDesktop(a, b) {
    return a == b || (!!a && !!b && a.id !== undefined && a.id === b.id);
  }

  function onCurrentDesktop(w) {
    if (w.onAllDesktops) return true;
    if (w.desktops !== undefined) {
      for (var i = 0; i < w.desktops.length; i++) {
        if (sameDesktop(w.desktops[i], workspace.currentDesktop)) return true;
      }
      return false;
    }
    return w.desktop === workspace.currentDesktop;
  }

  function onCurrentActivity(w) {
    var activities = w.activities;
    if (!activities || activities.length === 0 || !workspace.currentActivity) return true;
    for (var i = 0; i < activities.length; i++) {
      if (activities[i] == workspace.currentActivity) return true;
    }
    return false;
  }

  function typeWord(w) {
    if (w.desktopWindow) return "desktop";
    if (w.dock) return "dock";
    if (w.toolbar || w.utility) return "utility";
    if (w.menu || w.dropdownMenu || w.popupMenu || w.comboBox) return "menu";
    if (w.tooltip) return "tooltip";
    if (w.notification || w.criticalNotification || w.onScreenDisplay) return "notification";
    if (w.splash) return "splash";
    if (w.dndIcon || w.popupWindow) return "popup";
    if (w.keepAbove) return "above";
    if (w.keepBelow) return "below";
    if (w.normalWindow || w.dialog) return "normal";
    return "other";
  }

  function describe(w) {
    var g = w.frameGeometry;
    return {
      "class": String(w.resourceClass),
      pid: w.pid,
      frame: {x: g.x, y: g.y, width: g.width, height: g.height},
      type: typeWord(w),
      shown: !w.minimized && !w.hidden && onCurrentDesktop(w) && onCurrentActivity(w)
    };
  }

  function send() {
    var windows = frontFirst().slice(0, limit).map(describe);
    callDBus(receiver.busName, receiver.objectPath, receiver.interface, receiver.method,
             JSON.stringify({windows: windows}));
  }

  var timer = null;
  try {
    timer = new QTimer();
    timer.singleShot = true;
    timer.interval = 0;
    timer.timeout.connect(send);
  } catch (e) {
    timer = null;
  }
  function changed() {
    if (timer) timer.start(); else send();
  }

  function connect(object, names, slot) {
    for (var i = 0; i < names.length; i++) {
      var signal = object[names[i]];
      if (signal && signal.connect) signal.connect(slot);
    }
  }
  function watch(w) {
    connect(w, ["frameGeometryChanged", "minimizedChanged", "desktopChanged", "desktopsChanged",
                "activitiesChanged", "keepAboveChanged", "keepBelowChanged", "fullScreenChanged",
                "stackingOrderChanged", "windowShown", "windowHidden", "hiddenChanged"], changed);
  }
  function added(w) {
    watch(w);
    changed();
  }

  connect(workspace, ["clientAdded", "windowAdded"], added);
  connect(workspace, ["clientRemoved", "windowRemoved", "clientActivated", "windowActivated",
                      "currentDesktopChanged", "currentActivityChanged", "clientMinimized",
                      "clientUnminimized", "stackingOrderChanged"], changed);
  var windows = frontFirst();
  for (var i = 0; i < windows.length; i++) watch(windows[i]);
  send();
})();
)JS";

// Replaces the first occurrence and leaves the text as it is when there is none. That is enough
// here, since each placeholder stands once in the template.
void replace(std::string& text, std::string_view placeholder, const std::string& value) {
  const auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string script(const Receiver& receiver) {
  // These keys are the ones send() reads from `receiver` in the script. Since each inner pair
  // begins with a string, the library makes an object of the list, not an array.
  const json target{{"busName", receiver.busName},
                    {"objectPath", receiver.objectPath},
                    {"interface", receiver.interface},
                    {"method", receiver.method}};
  std::string text(kScript);
  // Strict output: no byte of a name can end the string it sits in.
  replace(text, "@RECEIVER@", target.dump(-1, ' ', true, json::error_handler_t::replace));
  // Gives `var limit = 64;`. The script cuts its list after ordering it front first, so the
  // windows left out are the rearmost. The number has to stay at or below kMaxWindows, or
  // windowsOfReport would refuse full reports.
  replace(text, "@LIMIT@", std::to_string(kScriptWindows));
  return text;
}

std::vector<WindowInfo> windowsOfReport(std::string_view text) {
  // The size is checked before parsing, which bounds the work and memory an oversized text can
  // cost.
  if (text.size() > kMaxReportBytes) return {};
  // With exceptions turned off, bad JSON gives a discarded value, which the next line tests.
  const json report = json::parse(text, nullptr, false);
  if (report.is_discarded() || !report.is_object()) return {};
  const auto list = report.find("windows");
  // A list that is too long is refused whole, not shortened: 256 entries are read, 257 yield no
  // window.
  if (list == report.end() || !list->is_array() || list->size() > kMaxWindows) return {};

  std::vector<WindowInfo> windows;
  windows.reserve(list->size());
  for (const auto& entry : *list) {
    // An entry that is no object refuses the whole report, because skipping it could make a window
    // further back look like the front one.
    if (!entry.is_object()) return {};
    WindowInfo info;
    info.ownerProcess = window_fields::processId(entry, "pid");
    info.ownerName = window_fields::name(entry, "class");
    // The word comes from typeWord() in the script. A word added there needs a meaning in
    // layerOfTypeWord as well.
    info.layer = window_fields::layerOfTypeWord(window_fields::text(entry, "type"));
    // Minimized windows and those on another desktop or activity are in the list too, with this
    // flag false, so being listed does not mean being visible.
    info.onScreen = window_fields::flag(entry, "shown");
    // A window without a readable frame stays in the list with none, which keeps the order of the
    // others intact.
    info.frame = window_fields::rect(entry, "frame");
    windows.push_back(std::move(info));
  }
  return windows;
}

}  // namespace moku::kwin_report

// The script Moku gives KWin, run for real in JavaScriptCore against a stand-in of KWin's
// scripting API (5.27's and 6's), with a callDBus that records what would be sent.
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/readers/kwin_window_report.h"
#include "script_context.h"

namespace moku {
namespace {

// Signals that can be fired, windows with every flag KWin has, and the calls sent.
constexpr const char* kStandIn = R"JS(
var sent = [];
function print() {}
function callDBus(service, path, iface, method, report) {
  sent.push({service: service, path: path, iface: iface, method: method, report: JSON.parse(report)});
}
function signal() {
  var slots = [];
  return {connect: function (f) { slots.push(f); },
          fire: function () { for (var i = 0; i < slots.length; i++) slots[i].apply(null, arguments); }};
}
function win(props) {
  var w = {resourceClass: "app", pid: 10, frameGeometry: {x: 0, y: 0, width: 800, height: 600},
           normalWindow: true, dialog: false, desktopWindow: false, dock: false, toolbar: false, utility: false,
           menu: false, dropdownMenu: false, popupMenu: false, comboBox: false, tooltip: false,
           notification: false, criticalNotification: false, onScreenDisplay: false, splash: false,
           dndIcon: false, popupWindow: false, keepAbove: false, keepBelow: false, minimized: false,
           hidden: false, onAllDesktops: false, activities: [],
           frameGeometryChanged: signal(), minimizedChanged: signal(), keepAboveChanged: signal()};
  for (var k in props) w[k] = props[k];
  return w;
}
function names(report) { return report.windows.map(function (w) { return w["class"]; }).join(","); }
function last() { return sent[sent.length - 1].report; }
)JS";

// KWin 5.27: a list of clients, each with its place in the stacking order and one desktop.
constexpr const char* kKWin5 = R"JS(
var workspace = {
  currentDesktop: 1, currentActivity: "work",
  clients: [
    win({resourceClass: "xlogo", pid: 0, stackingOrder: 0, desktop: 1,
         frameGeometry: {x: 50, y: 60, width: 400, height: 337}}),
    win({resourceClass: "editor", pid: 21, stackingOrder: 3, desktop: 1}),
    win({resourceClass: "small", stackingOrder: 2, desktop: 1, minimized: true}),
    win({resourceClass: "away", stackingOrder: 1, desktop: 2}),
    win({resourceClass: "sticky", stackingOrder: 4, desktop: 2, onAllDesktops: true}),
    win({resourceClass: "pip", stackingOrder: 5, desktop: 1, keepAbove: true}),
    win({resourceClass: "panel", stackingOrder: 6, desktop: 1, dock: true, normalWindow: false}),
    win({resourceClass: "other-activity", stackingOrder: 7, desktop: 1, activities: ["play"]})
  ],
  clientList: function () { return this.clients; },
  clientAdded: signal(), clientRemoved: signal(), clientActivated: signal(), currentDesktopChanged: signal(),
  clientMinimized: signal(), clientUnminimized: signal()
};
)JS";

// KWin 6: the stacking order from the bottom up, windowList() in the order the windows came,
// desktops as objects, and no clientList(), clientMinimized or per-window desktop number: a
// window tells its own changes.
constexpr const char* kKWin6 = R"JS(
var one = {id: "d1"}, two = {id: "d2"};
function win6(props) {
  var w = win(props);
  w.desktopsChanged = signal(); w.hiddenChanged = signal(); w.stackingOrderChanged = signal();
  w.activitiesChanged = signal(); w.deleted = false;
  return w;
}
var workspace = {
  currentDesktop: one, currentActivity: "",
  stackingOrder: [
    win6({resourceClass: "bottom", desktops: [one]}),
    win6({resourceClass: "elsewhere", desktops: [two]}),
    win6({resourceClass: "top", desktops: [one, two], dialog: true, normalWindow: false})
  ],
  windowList: function () { return this.stackingOrder.slice().reverse(); },
  windowAdded: signal(), windowRemoved: signal(), windowActivated: signal(), currentDesktopChanged: signal(),
  currentActivityChanged: signal()
};
)JS";

// QTimer as KWin's scripts have it: a zero-length single shot that fires once the current
// round of signals is over, here when the test says so.
constexpr const char* kTimers = R"JS(
var due = [];
function QTimer() {
  var self = this;
  this.timeout = signal();
  this.start = function () { if (due.indexOf(self) < 0) due.push(self); };
}
function fireTimers() { var now = due; due = []; for (var i = 0; i < now.length; i++) now[i].timeout.fire(); }
)JS";

// One JavaScript context serves a whole test, so globals such as sent, workspace or a window made
// in one snippet are there for the next. GoogleTest builds a new fixture per test, so reports
// never carry over.
class KWinWindowScript : public ::testing::Test {
 protected:
  // Results come back as text, which is why counts are compared with strings such as "1".
  std::string run(const std::string& script) { return context.run(script); }

  void start(const char* kwin) {
    run(kStandIn);
    run(kwin);
    run(kwin_report::script(receiver));
  }

  // What the reader makes of the last report.
  std::vector<WindowInfo> lastRead() { return kwin_report::windowsOfReport(run("JSON.stringify(last())")); }

  // Built into the script's text; the values come out again as the first four arguments of
  // callDBus. A leading colon marks a unique D-Bus connection name.
  kwin_report::Receiver receiver{":1.42", "/com/brindlewood/mokupet/WindowReport", "com.brindlewood.mokupet.WindowReport",
                                 "Windows"};
  testing::ScriptContext context;
};

TEST_F(KWinWindowScript, OnKWin5ReportsTheWindowsFrontFirstToTheReceiverAtOnce) {
  start(kKWin5);
  // No signal has fired yet, so this report was sent by loading the script. It has to exist before
  // sent[0] is read.
  ASSERT_EQ(run("sent.length"), "1");
  EXPECT_EQ(run("sent[0].service + ' ' + sent[0].path + ' ' + sent[0].iface + ' ' + sent[0].method"),
            ":1.42 /com/brindlewood/mokupet/WindowReport com.brindlewood.mokupet.WindowReport Windows");
  // Sorted by stackingOrder from 7 down to 0, not by place in the client list: editor is second in
  // the list but has order 3 and comes fifth. Windows that cannot be seen are listed too, and
  // marked as not shown.
  EXPECT_EQ(run("names(last())"), "other-activity,panel,pip,sticky,editor,small,away,xlogo");
  EXPECT_EQ(run("JSON.stringify(last().windows[7])"),
            R"({"class":"xlogo","pid":0,"frame":{"x":50,"y":60,"width":400,"height":337},"type":"normal","shown":true})");

  // The same report now goes through the C++ reader, so the script and the reader are checked
  // against each other.
  const auto windows = lastRead();
  ASSERT_EQ(windows.size(), 8u);
  struct Expected {
    const char* name;
    WindowLayer layer;
    bool shown;
  };
  // Three are not shown: other-activity belongs to "play" while "work" is current, small is
  // minimized, and away is on desktop 2 while 1 is current. Sticky is on desktop 2 as well, but
  // onAllDesktops wins. The layers follow from keepAbove for pip and dock for panel.
  const Expected expected[] = {
      {"other-activity", WindowLayer::Normal, false}, {"panel", WindowLayer::Dock, true},
      {"pip", WindowLayer::Floating, true},           {"sticky", WindowLayer::Normal, true},
      {"editor", WindowLayer::Normal, true},          {"small", WindowLayer::Normal, false},
      {"away", WindowLayer::Normal, false},           {"xlogo", WindowLayer::Normal, true},
  };
  for (std::size_t i = 0; i < windows.size(); ++i) {
    EXPECT_EQ(windows[i].ownerName, expected[i].name);
    EXPECT_EQ(windows[i].layer, expected[i].layer) << expected[i].name;
    EXPECT_EQ(windows[i].onScreen, expected[i].shown) << expected[i].name;
  }
  EXPECT_EQ(windows[4].ownerProcess, 21);
}

TEST_F(KWinWindowScript, SendsAgainWhenAWindowMovesOrComesAndWatchesTheNewOne) {
  start(kKWin5);
  // The frame is changed before the signal fires because the report is built from the window's
  // present state. A report holds the full list again, with editor still at index 4.
  run("var e = workspace.clients[1]; e.frameGeometry = {x: 5, y: 6, width: 700, height: 500};"
      "e.frameGeometryChanged.fire(e);");
  ASSERT_EQ(run("sent.length"), "2");
  EXPECT_EQ(run("JSON.stringify(last().windows[4].frame)"), R"({"x":5,"y":6,"width":700,"height":500})");

  // The window joins the list before clientAdded fires, since the report is read from that list.
  // Its order of 9 is the highest, which puts it at index 0.
  run("var n = win({resourceClass: 'new', stackingOrder: 9, desktop: 1}); workspace.clients.push(n);"
      "workspace.clientAdded.fire(n);");
  EXPECT_EQ(run("sent.length + ' ' + last().windows[0]['class']"), "3 new");
  // This window did not exist when the script loaded, so a fourth report shows that its own
  // signals were connected when it was added. The workspace's clientMinimized is not fired here.
  run("n.minimized = true; n.minimizedChanged.fire(n);");
  EXPECT_EQ(run("sent.length + ' ' + last().windows[0].shown"), "4 false");

  // The signal's argument is not the new desktop; the result has to follow
  // workspace.currentDesktop. On desktop 2 only away and the window on all desktops remain.
  run("workspace.currentDesktop = 2; workspace.currentDesktopChanged.fire(1);");
  EXPECT_EQ(run("last().windows.filter(function (w) { return w.shown; }).map(function (w) { return w['class']; })"
                ".join(',')"),
            "sticky,away");
}

TEST_F(KWinWindowScript, AWindowReachingPastTheScreensEdgesIsReportedWhole) {
  start(kKWin5);
  // On a 1280x800 screen: past the right and bottom edges, then past the left and top ones.
  run("var e = workspace.clients[1]; e.frameGeometry = {x: 1100, y: 700, width: 800, height: 600};"
      "e.frameGeometryChanged.fire(e);");
  ASSERT_EQ(lastRead().size(), 8u);
  EXPECT_EQ(lastRead()[4].ownerName, "editor");
  EXPECT_EQ(lastRead()[4].frame, (Rect{1100, 700, 800, 600}));
  run("e.frameGeometry = {x: -300, y: -40, width: 800, height: 600}; e.frameGeometryChanged.fire(e);");
  EXPECT_EQ(lastRead()[4].frame, (Rect{-300, -40, 800, 600}));
}

TEST_F(KWinWindowScript, OnKWin6TakesTheStackingOrderAndDesktopObjects) {
  start(kKWin6);
  // These windows have no order number: the array runs from the bottom up and is reported
  // reversed.
  EXPECT_EQ(run("names(last())"), "top,elsewhere,bottom");
  // A dialog counts as normal. Top is shown because the current desktop is among its two, while
  // elsewhere has only the other one. With no activity set anywhere, activities hide nothing.
  EXPECT_EQ(run("last().windows.map(function (w) { return w.type + ':' + w.shown; }).join(',')"),
            "normal:true,normal:false,normal:true");
  // The end of the array is the top of the stack, so the new window is reported first.
  run("var t = win({resourceClass: 'added', desktops: [one]}); workspace.stackingOrder.push(t);"
      "workspace.windowAdded.fire(t);");
  EXPECT_EQ(run("names(last())"), "added,top,elsewhere,bottom");
}

TEST_F(KWinWindowScript, DescribesNoMoreWindowsThanItsLimit) {
  // Not start(), because this workspace is made here. It has no signals at all, so the script also
  // has to load where there is nothing to connect to.
  run(kStandIn);
  run("var list = []; for (var i = 0; i < 100; i++) list.push(win({resourceClass: 'w' + i, stackingOrder: i, desktop: 1}));"
      "var workspace = {currentDesktop: 1, clientList: function () { return list; }};");
  run(kwin_report::script(receiver));
  // Means something only while the limit is below the 100 windows made above.
  EXPECT_EQ(run("last().windows.length"), std::to_string(kwin_report::kScriptWindows));
  // The cut is made after sorting: w99 has the highest order and is kept, and the windows at the
  // back are the ones left out.
  EXPECT_EQ(run("last().windows[0]['class']"), "w99");
}

TEST_F(KWinWindowScript, OnKWin6EachWindowsOwnSignalsBringANewReport) {
  start(kKWin6);
  const auto shown = [&] {
    return run("last().windows.filter(function (w) { return w.shown; }).map(function (w) { return w['class']; })"
               ".join(',')");
  };
  ASSERT_EQ(shown(), "top,bottom");
  struct Change {
    const char* what;
    const char* script;
    const char* shown;
  };
  const Change changes[] = {
      {"minimized", "var b = workspace.stackingOrder[0]; b.minimized = true; b.minimizedChanged.fire(b);", "top"},
      {"shown again", "b.minimized = false; b.minimizedChanged.fire(b);", "top,bottom"},
      {"hidden", "var t = workspace.stackingOrder[2]; t.hidden = true; t.hiddenChanged.fire();", "bottom"},
      {"on the other desktop only", "t.hidden = false; t.desktops = [two]; t.desktopsChanged.fire();", "bottom"},
      {"the other desktop shown", "workspace.currentDesktop = two; workspace.currentDesktopChanged.fire(one);",
       "top,elsewhere"},
      {"closed", "workspace.stackingOrder.splice(1, 1); workspace.windowRemoved.fire();", "top"},
  };
  for (const auto& change : changes) {
    const std::string before = run("sent.length");
    run(change.script);
    EXPECT_EQ(run("sent.length"), std::to_string(std::stoi(before) + 1)) << change.what;
    EXPECT_EQ(shown(), change.shown) << change.what;
  }
}

TEST_F(KWinWindowScript, ADesktopIsKnownByItsIdAndAClosingWindowIsLeftOut) {
  start(kKWin6);
  // Another object for the same desktop, and a window KWin keeps showing while it closes.
  run("var t = workspace.stackingOrder[2]; t.desktops = [{id: 'd1'}]; t.desktopsChanged.fire();");
  EXPECT_EQ(run("last().windows[0]['class'] + ' ' + last().windows[0].shown"), "top true");
  run("t.deleted = true; t.frameGeometryChanged.fire();");
  EXPECT_EQ(run("names(last())"), "elsewhere,bottom");
}

TEST_F(KWinWindowScript, ChangesThatComeTogetherAreSentOnce) {
  for (const char* kwin : {kKWin5, kKWin6}) {
    testing::ScriptContext fresh;
    std::swap(context, fresh);
    run(kTimers);
    start(kwin);
    EXPECT_EQ(run("sent.length"), "1");
    // Three changes in one round of KWin's signals: one report, once the round is over.
    run("var w = (workspace.stackingOrder || workspace.clients)[0];"
        "w.frameGeometryChanged.fire(w); w.minimizedChanged.fire(w); w.keepAboveChanged.fire(w);");
    EXPECT_EQ(run("sent.length"), "1");
    run("fireTimers()");
    EXPECT_EQ(run("sent.length"), "2");
    run("fireTimers()");
    EXPECT_EQ(run("sent.length"), "2");
  }
}

}  // namespace
}  // namespace moku

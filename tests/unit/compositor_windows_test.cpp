// The readers of what Wayland compositors tell about their windows: sway's IPC framing and
// tree, the report of Moku's KWin script, and the choice between them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/readers/kwin_window_report.h"
#include "platform/readers/sway_ipc.h"
#include "platform/readers/window_report_fields.h"
#include "platform/window_source.h"

namespace moku {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;

// What a walk sees of a window, in one line to compare.
std::string seen(const WindowInfo& w) {
  // Stays "none" when the reader refused the frame, which keeps that apart from a frame of zeros.
  // Coordinates are cut to whole numbers below, so 390.5 prints as 390.
  std::string frame = "none";
  if (w.frame) {
    frame = std::to_string(static_cast<int>(w.frame->x)) + "," + std::to_string(static_cast<int>(w.frame->y)) + " " +
            std::to_string(static_cast<int>(w.frame->width)) + "x" + std::to_string(static_cast<int>(w.frame->height));
  }
  // Indexed by the numeric value of w.layer, so the names have to stand in the order of that
  // enum's values. Reordering the enum changes the output, and a tenth value would read past the
  // array.
  const char* layers[] = {"normal", "desktop", "dock", "floating", "menu", "tooltip", "notification", "splash", "popup"};
  return w.ownerName + " pid " + std::to_string(w.ownerProcess) + " " + layers[static_cast<int>(w.layer)] +
         (w.onScreen ? " shown " : " hidden ") + frame;
}

// Keeps the order of the input, which the tests compare as front to back.
std::vector<std::string> seenAll(const std::vector<WindowInfo>& windows) {
  std::vector<std::string> lines;
  for (const auto& w : windows) lines.push_back(seen(w));
  return lines;
}

// sway 1.7's answer for one output with a tiled native window (title bar 27 high) and a
// floating X11 window on top, trimmed to the fields that matter, and the scratchpad.
constexpr const char* kSwayTree = R"({
  "id": 1, "type": "root", "name": "root", "focus": [3],
  "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
  "nodes": [
    {"id": 2147483647, "type": "output", "name": "__i3", "focus": [2147483646], "nodes": [
      {"id": 2147483646, "type": "workspace", "name": "__i3_scratch", "focus": [7], "nodes": [], "floating_nodes": [
        {"id": 7, "type": "floating_con", "app_id": "stash", "pid": 31, "visible": false,
         "rect": {"x": 10, "y": 10, "width": 900, "height": 700},
         "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0}, "nodes": [], "floating_nodes": []}]}]},
    {"id": 3, "type": "output", "name": "HEADLESS-1", "focus": [4], "current_workspace": "1",
     "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}, "nodes": [
      {"id": 4, "type": "workspace", "name": "1", "fullscreen_mode": 1, "focus": [6, 5],
       "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
       "nodes": [
        {"id": 5, "type": "con", "name": "native", "app_id": "gtkwin.py", "pid": 2010, "visible": true,
         "fullscreen_mode": 0, "shell": "xdg_shell",
         "rect": {"x": 0, "y": 27, "width": 1280, "height": 773},
         "deco_rect": {"x": 0, "y": 0, "width": 1280, "height": 27}, "nodes": [], "floating_nodes": []}],
       "floating_nodes": [
        {"id": 6, "type": "floating_con", "name": "xlogo", "app_id": null, "pid": 2293, "visible": true,
         "fullscreen_mode": 0, "shell": "xwayland",
         "window_properties": {"class": "XLogo", "instance": "xlogo", "title": "xlogo", "transient_for": null},
         "rect": {"x": 438, "y": 250, "width": 404, "height": 302},
         "deco_rect": {"x": 438, "y": 223, "width": 404, "height": 27}, "nodes": [], "floating_nodes": []}]}]}]
})";

// sway's rect leaves out the title bar, which is in deco_rect. For the floating window the bar
// starts at y 223 and is 27 high above a rect 302 high, giving 438,223 and a height of 329. For
// the tiled one 773 + 27 = 800, starting at 0. XLogo takes its name from window_properties because
// its app_id is null.
TEST(SwayTree, FloatingWindowsLieInFrontOfTiledOnesAndFramesIncludeTheTitleBar) {
  // The scratchpad's window is out of sight and left out.
  EXPECT_THAT(seenAll(sway_ipc::windowsOfTree(kSwayTree)),
              ElementsAre("XLogo pid 2293 normal shown 438,223 404x329", "gtkwin.py pid 2010 normal shown 0,0 1280x800"));
}

// Builders for trees made to show one rule each.
json view(int id, const std::string& appId, int x, int y, int width = 800, int height = 600) {
  // The pid is derived from the id, so view(30, ...) reports pid 130. There is no deco_rect, so
  // the expected frame is the rect itself. Both child arrays are empty, which makes this a leaf.
  return json{{"id", id},       {"type", "con"},    {"app_id", appId},
              {"pid", 100 + id}, {"visible", true}, {"rect", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}},
              {"nodes", json::array()}, {"floating_nodes", json::array()}};
}
// An inner node without app_id, pid or rect, which must not turn up as a window. The focus list
// holds the ids of children, the most recently focused first, independent of their order in nodes.
json container(int id, std::vector<int> focus, json nodes, json floating = json::array()) {
  return json{{"id", id}, {"type", "con"}, {"focus", focus}, {"nodes", std::move(nodes)}, {"floating_nodes", std::move(floating)}};
}
json workspace(int id, std::vector<int> focus, json nodes, json floating = json::array()) {
  // Built as a container first, then its type is overwritten, so both kinds of node share the same
  // focus and child fields.
  auto w = container(id, std::move(focus), std::move(nodes), std::move(floating));
  w["type"] = "workspace";
  w["fullscreen_mode"] = 1;  // as sway writes it for every workspace
  return w;
}
// The focus list ranks the workspaces of this output, as root's ranks the outputs.
json output(int id, const std::string& name, std::vector<int> focus, json workspaces) {
  return json{{"id", id}, {"type", "output"}, {"name", name}, {"focus", focus}, {"nodes", std::move(workspaces)}};
}
json root(std::vector<int> focus, json outputs) {
  return json{{"id", 1}, {"type", "root"}, {"focus", focus}, {"nodes", std::move(outputs)}};
}
// Goes through text so that the tree takes the same way as an answer from sway, parsing included.
std::vector<std::string> namesOf(const json& tree) {
  std::vector<std::string> names;
  for (const auto& w : sway_ipc::windowsOfTree(tree.dump())) names.push_back(w.ownerName);
  return names;
}

TEST(SwayTree, TiledWindowsComeInTheOrderTheyLastHadTheFocus) {
  // "first" leads the node list, but the workspace's focus {30, 31} puts container 30 ahead of it.
  // Inside the container, focus {41, 40} puts "newer" before "older". The order is thus decided
  // level by level, not by one list for the whole tree.
  const auto tree = root({10}, json::array({output(10, "A", {20}, json::array({workspace(20, {30, 31}, json::array({
      view(31, "first", 0, 0), container(30, {41, 40}, json::array({view(40, "older", 0, 0), view(41, "newer", 0, 0)}))}))}))}));
  EXPECT_THAT(namesOf(tree), ElementsAre("newer", "older", "first"));
}

TEST(SwayTree, TheTopmostFloatingWindowIsTheLastInTheList) {
  // The workspace's focus list names the tiled window first and 51 before 52, yet neither matters
  // for floating windows: they come before tiled ones, in reverse list order.
  const auto tree = root({10}, json::array({output(10, "A", {20}, json::array({workspace(
      20, {50, 51, 52}, json::array({view(50, "tiled", 0, 0)}),
      json::array({view(51, "below", 0, 0), view(52, "above", 0, 0)}))}))}));
  EXPECT_THAT(namesOf(tree), ElementsAre("above", "below", "tiled"));
}

TEST(SwayTree, AFullscreenWindowComesFirstOnItsWorkspaceAndOneOverAllOutputsFirstOfAll) {
  auto fullscreen = view(60, "film", 0, 0);
  // Mode 1 fills its own output. The film comes before the floating window and before the editor,
  // although the focus list names the editor first.
  fullscreen["fullscreen_mode"] = 1;
  auto everywhere = view(70, "game", 0, 0);
  // Mode 2 covers all outputs, so the game precedes everything even though its output B is second
  // in the root's focus list and the terminal was focused after it.
  everywhere["fullscreen_mode"] = 2;
  const auto tree = root({10, 11}, json::array({
      output(10, "A", {20}, json::array({workspace(20, {61, 60}, json::array({fullscreen, view(61, "editor", 0, 0)}),
                                                   json::array({view(62, "floating", 0, 0)}))})),
      output(11, "B", {21}, json::array({workspace(21, {71, 70}, json::array({view(71, "terminal", 0, 0), everywhere}))}))}));
  EXPECT_THAT(namesOf(tree), ElementsAre("game", "film", "floating", "editor", "terminal"));
}

TEST(SwayTree, TheFocusedOutputComesFirst) {
  // Outputs are listed A, B but focused 11, 10, so B's window leads. The workspaces have empty
  // focus lists, and their children must still be reported.
  const auto tree = root({11, 10}, json::array({output(10, "A", {20}, json::array({workspace(20, {}, json::array({view(30, "left", 0, 0)}))})),
                                               output(11, "B", {21}, json::array({workspace(21, {}, json::array({view(31, "right", 0, 0)}))}))}));
  EXPECT_THAT(namesOf(tree), ElementsAre("right", "left"));
}

TEST(SwayTree, FieldsOfOneWindow) {
  // One change to the same base view per case, with the whole line expected from seen(), so a
  // change that disturbs another field also fails.
  struct Case {
    const char* what;
    json change;  // merged into an ordinary view (JSON merge patch: null removes)
    const char* expected;
  };
  // A field that cannot be used costs only that field: a bad pid becomes 0, a bad name becomes
  // empty, a bad rect gives no frame, and the window stays. The app_id wins over the X11 class
  // when both are there, as the utility window shows. 1LL << 40 does not fit in 32 bits and is
  // reported as 0, not cut down to some other number.
  const Case cases[] = {
      {"an ordinary view", json::object(), "app pid 130 normal shown 5,6 800x600"},
      {"an X11 view named by its class", {{"app_id", nullptr}, {"window_properties", {{"class", "Gimp"}}}},
       "Gimp pid 130 normal shown 5,6 800x600"},
      {"an X11 utility window", {{"window_properties", {{"class", "Gimp"}, {"window_type", "utility"}}}},
       "app pid 130 floating shown 5,6 800x600"},
      {"a window on a workspace out of sight", {{"visible", false}}, "app pid 130 normal hidden 5,6 800x600"},
      {"no word on visibility", {{"visible", nullptr}}, "app pid 130 normal hidden 5,6 800x600"},
      {"no process", {{"pid", 0}}, "app pid 0 normal shown 5,6 800x600"},
      {"a process beyond any real one", {{"pid", 1LL << 40}}, "app pid 0 normal shown 5,6 800x600"},
      {"a process named by text", {{"pid", "130"}}, "app pid 0 normal shown 5,6 800x600"},
      // On a 1280x800 output, whole: the perch has the frame as sway has it.
      {"reaching past the output's right and bottom edges", {{"rect", {{"x", 1100}, {"y", 700}}}},
       "app pid 130 normal shown 1100,700 800x600"},
      {"a negative width", {{"rect", {{"x", 5}, {"y", 6}, {"width", -1}, {"height", 600}}}}, "app pid 130 normal shown none"},
      {"a coordinate far off any desktop", {{"rect", {{"x", 5e9}, {"y", 6}, {"width", 1}, {"height", 1}}}},
       "app pid 130 normal shown none"},
      {"a frame without height", {{"rect", {{"height", nullptr}}}}, "app pid 130 normal shown none"},
      {"a frame of text", {{"rect", "5,6,800,600"}}, "app pid 130 normal shown none"},
      {"a name far too long", {{"app_id", std::string(window_fields::kMaxNameBytes + 1, 'a')}},
       " pid 130 normal shown 5,6 800x600"},
      {"an app id that is no text", {{"app_id", 7}}, " pid 130 normal shown 5,6 800x600"},
  };
  for (const auto& c : cases) {
    auto v = view(30, "app", 5, 6);
    // Nested objects merge member by member, so a rect change with only x and y keeps 800x600. The
    // unchanged case passes json::object() because a null patch would replace the whole view.
    v.merge_patch(c.change);
    const auto tree = root({10}, json::array({output(10, "A", {20}, json::array({workspace(20, {}, json::array({v}))}))}));
    const auto windows = sway_ipc::windowsOfTree(tree.dump());
    // Fatal, because front() below needs a window; it also proves that no change makes the window
    // vanish.
    ASSERT_EQ(windows.size(), 1u) << c.what;
    EXPECT_EQ(seen(windows.front()), c.expected) << c.what;
  }
}

TEST(SwayTree, AMalformedTooLargeOrTooDeepTreeGivesNoWindows) {
  const std::string deep = [] {
    json node = view(9999, "deep", 0, 0);
    // The loop runs kMaxTreeDepth + 1 times, so the containers alone go past the limit before
    // root, output and workspace are counted.
    for (int i = 0; i <= sway_ipc::kMaxTreeDepth; ++i) node = container(i + 100, {}, json::array({node}));
    return root({10}, json::array({output(10, "A", {20}, json::array({workspace(20, {}, json::array({node}))}))})).dump();
  }();
  const std::string huge = [] {
    // Trailing spaces are legal JSON, so this text would parse to the ordinary tree. Only its size
    // can be the reason for refusing it.
    std::string padding(sway_ipc::kMaxTreeBytes, ' ');
    return std::string(kSwayTree) + padding;
  }();
  // The rule is all or nothing: a wrong type somewhere in the structure gives an empty list,
  // unlike a wrong field of a window, which costs that field alone. The last entry, 100,000
  // opening brackets, must end in the same quiet way despite its nesting.
  const std::string cases[] = {
      "",
      "not json",
      std::string(kSwayTree).substr(0, 300),  // cut off
      "[]",
      R"({"nodes": {"id": 3}})",
      R"({"nodes": [7]})",
      R"({"nodes": [{"name": "A", "nodes": [{"nodes": [], "floating_nodes": "x"}]}]})",
      deep,
      huge,
      std::string(100000, '['),
  };
  // The message shows only the first 80 characters, as some of these texts are very long.
  for (const auto& text : cases) EXPECT_THAT(sway_ipc::windowsOfTree(text), IsEmpty()) << text.substr(0, 80);
}

TEST(SwayTree, ATreeOfVeryManyWindowsGivesTheFirstOnesOnly) {
  json views = json::array();
  // All 600 views are well formed, so only their number is at issue. Here the surplus is cut off,
  // whereas a tree too deep or too large is refused whole. With an empty focus list the views come
  // in node order, hence "w0" in front.
  for (int i = 0; i < 600; ++i) views.push_back(view(1000 + i, "w" + std::to_string(i), 0, 0));
  const auto tree = root({10}, json::array({output(10, "A", {20}, json::array({workspace(20, {}, views)}))}));
  const auto windows = sway_ipc::windowsOfTree(tree.dump());
  ASSERT_EQ(windows.size(), sway_ipc::kMaxWindows);
  EXPECT_EQ(windows.front().ownerName, "w0");
}

TEST(SwayIpc, RequestCarriesMagicLengthAndType) {
  // The message is 6 bytes of magic, 4 of length, 4 of type, then the payload at offset 14. The
  // length counts the payload alone, so it is 2 and not 16.
  const std::string bytes = sway_ipc::request(sway_ipc::kGetTree, "ab");
  // Fatal, so that the copies below do not read past a message that is too short.
  ASSERT_EQ(bytes.size(), sway_ipc::kHeaderSize + 2);
  EXPECT_EQ(bytes.substr(0, 6), "i3-ipc");
  std::uint32_t length = 0, type = 0;
  // Offset 6 is not aligned for a 32-bit read, so the bytes are copied out instead of being read
  // through a cast pointer. They are in the machine's own byte order, as the i3 protocol has them.
  std::memcpy(&length, bytes.data() + 6, 4);
  std::memcpy(&type, bytes.data() + 10, 4);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(type, sway_ipc::kGetTree);
  EXPECT_EQ(bytes.substr(14), "ab");
}

TEST(SwayIpc, ReplyHeaderIsAcceptedOnlyForTheAskedTypeWithinTheCap) {
  // Writes the two numbers in native byte order, like the request. The magic can be replaced to
  // build a header that differs in that alone.
  const auto header = [](std::uint32_t length, std::uint32_t type, std::string magic = "i3-ipc") {
    std::string h = std::move(magic);
    h.append(reinterpret_cast<const char*>(&length), 4);
    h.append(reinterpret_cast<const char*>(&type), 4);
    return h;
  };
  EXPECT_EQ(sway_ipc::replyLength(header(1234, 4), 4), 1234u);
  // Zero is a valid length for an empty payload and must stay distinct from nullopt, which means
  // refused.
  EXPECT_EQ(sway_ipc::replyLength(header(0, 4), 4), 0u);
  // The cap is inclusive: exactly kMaxTreeBytes passes and one byte more does not.
  EXPECT_EQ(sway_ipc::replyLength(header(sway_ipc::kMaxTreeBytes, 4), 4), sway_ipc::kMaxTreeBytes);
  EXPECT_EQ(sway_ipc::replyLength(header(sway_ipc::kMaxTreeBytes + 1, 4), 4), std::nullopt);
  EXPECT_EQ(sway_ipc::replyLength(header(0xFFFFFFFF, 4), 4), std::nullopt);
  EXPECT_EQ(sway_ipc::replyLength(header(10, 0x80000003), 4), std::nullopt);  // an event, not the answer
  EXPECT_EQ(sway_ipc::replyLength(header(10, 4, "i3-ipX"), 4), std::nullopt);
  // Thirteen bytes, one short of a whole header.
  EXPECT_EQ(sway_ipc::replyLength(header(10, 4).substr(0, 13), 4), std::nullopt);
}

// What Moku's script sends from KWin 5.27 with a native window in front of an X11 one.
constexpr const char* kKWinReport = R"({"windows": [
  {"class": "org.gnome.gedit", "pid": 4242, "frame": {"x": 390.5, "y": 181, "width": 500, "height": 437},
   "type": "normal", "shown": true},
  {"class": "xlogo", "pid": 0, "frame": {"x": 50, "y": 60, "width": 400, "height": 337}, "type": "normal", "shown": true},
  {"class": "plasmashell", "pid": 77, "frame": {"x": 0, "y": 756, "width": 1280, "height": 44}, "type": "dock", "shown": true},
  {"class": "pip", "pid": 78, "frame": {"x": 0, "y": 0, "width": 640, "height": 360}, "type": "above", "shown": true},
  {"class": "conky", "pid": 79, "frame": {"x": 0, "y": 0, "width": 640, "height": 360}, "type": "below", "shown": true},
  {"class": "old", "pid": 80, "frame": {"x": 0, "y": 0, "width": 640, "height": 360}, "type": "normal", "shown": false},
  {"class": "odd", "pid": 81, "frame": {"x": 0, "y": 0, "width": 640, "height": 360}, "type": "other", "shown": true}
]})";

TEST(KWinReport, WindowsKeepTheScriptsFrontToBackOrderAndTheirKinds) {
  // The script's "above" is read as floating, "below" as desktop and the unknown "other" as popup.
  // The hidden window and the one with pid 0 stay in the list. The fraction in 390.5 is lost in
  // seen().
  EXPECT_THAT(seenAll(kwin_report::windowsOfReport(kKWinReport)),
              ElementsAre("org.gnome.gedit pid 4242 normal shown 390,181 500x437",
                          "xlogo pid 0 normal shown 50,60 400x337", "plasmashell pid 77 dock shown 0,756 1280x44",
                          "pip pid 78 floating shown 0,0 640x360", "conky pid 79 desktop shown 0,0 640x360",
                          "old pid 80 normal hidden 0,0 640x360", "odd pid 81 popup shown 0,0 640x360"));
}

TEST(KWinReport, AReportNotAsTheScriptWritesItGivesNoWindows) {
  const std::string tooMany = [] {
    json windows = json::array();
    // The condition is <=, so there is one entry more than allowed. The expected result is an
    // empty list, not the first kMaxWindows entries as with sway's tree.
    for (std::size_t i = 0; i <= kwin_report::kMaxWindows; ++i) windows.push_back(json::parse(R"({"class": "a", "pid": 1})"));
    return json{{"windows", windows}}.dump();
  }();
  // Valid JSON still, since only spaces are added, so the size limit is what has to refuse it.
  const std::string tooLarge = std::string(kKWinReport) + std::string(kwin_report::kMaxReportBytes, ' ');
  const std::string cases[] = {
      "", "[]", "{}", R"({"windows": {}})", R"({"windows": [1]})",
      R"({"windows": [{"class": "a", "pid": 1}, "b"]})", std::string(kKWinReport).substr(0, 100), tooMany, tooLarge,
  };
  for (const auto& text : cases) EXPECT_THAT(kwin_report::windowsOfReport(text), IsEmpty()) << text.substr(0, 80);
}

TEST(KWinReport, TheScriptNamesItsReceiverAsDataThatNoNameCanBreakOutOf) {
  // Pasted between quotes as it is, this bus name would close the string and the call, and evil()
  // would run as code. The method ends in a line feed and U+2028, which test the escaping of line
  // ends.
  const kwin_report::Receiver receiver{":1.42\"});evil();({\"", "/com/brindlewood/mokupet/WindowReport",
                                       "com.brindlewood.mokupet.WindowReport", "Windows\n\u2028"};
  const std::string script = kwin_report::script(receiver);
  const std::string marker = "var receiver = ";
  const auto start = script.find(marker);
  ASSERT_NE(start, std::string::npos);
  // The literal is taken to end at the first semicolon followed by a line feed. The semicolons
  // within the bus name are followed by other characters, so they do not cut it short.
  const auto end = script.find(";\n", start);
  ASSERT_NE(end, std::string::npos);
  const auto literal = script.substr(start + marker.size(), end - start - marker.size());
  // One line of plain ASCII JSON: no quote, line break or line separator ends it early.
  EXPECT_EQ(literal.find('\n'), std::string::npos);
  // The loop variable is unsigned because a signed char would make bytes from 0x80 up negative,
  // and they would pass the comparison. U+2028 is three such bytes in UTF-8, so it has to appear
  // as an escape.
  for (unsigned char c : literal) EXPECT_LT(c, 0x80);
  // Parsing the literal back shows that escaping loses nothing: the receiver gets exactly the
  // names it was given.
  const auto parsed = json::parse(literal);
  EXPECT_EQ(parsed["busName"], receiver.busName);
  EXPECT_EQ(parsed["method"], receiver.method);
  EXPECT_NE(script.find("var limit = " + std::to_string(kwin_report::kScriptWindows) + ";"), std::string::npos);
}

TEST(WindowSource, TheSessionChoosesTheChannel) {
  struct Case {
    SessionFacts facts;
    WindowSource expected;
  };
  // The precedence is GNOME Shell client, then sway's socket, then KWin, which counts only in a
  // Wayland session, and X11 for the rest. Entries with three values leave gnomeShellClient at its
  // default.
  const Case cases[] = {
      {{false, false, false}, WindowSource::X11},
      {{true, true, false}, WindowSource::Sway},
      {{true, false, false}, WindowSource::Sway},
      {{false, true, true}, WindowSource::KWin},
      {{false, false, true}, WindowSource::X11},   // KWin on X11: the X server knows the windows
      {{false, true, false}, WindowSource::X11},   // GNOME: only the X programs' windows
      {{true, true, true}, WindowSource::Sway},
      {{false, true, false, true}, WindowSource::GnomeShell},  // started by Moku's GNOME Shell extension
      {{true, true, true, true}, WindowSource::GnomeShell},
  };
  for (const auto& c : cases) {
    // On failure the facts print as digits, for example 0110 for KWin on Wayland.
    EXPECT_EQ(chooseWindowSource(c.facts), c.expected)
        << c.facts.swaySocket << c.facts.waylandSession << c.facts.kwinOnBus << c.facts.gnomeShellClient;
  }
}

}  // namespace
}  // namespace moku

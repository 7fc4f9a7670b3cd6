#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/readers/gnome_shell_report.h"
#include "platform/readers/kwin_window_report.h"
#include "statusbar/shell_menu.h"

namespace moku {
namespace {

using gnome_shell::MonitorArea;
using ::testing::ElementsAre;

TEST(GnomeShellWorkAreas, ReadsEachMonitorWithItsWorkArea) {
  const auto monitors = gnome_shell::workAreasOfReport(
      R"({"monitors": [{"frame": {"x": 0, "y": 0, "width": 1280, "height": 800},
                        "workArea": {"x": 0, "y": 32, "width": 1280, "height": 768}},
                       {"frame": {"x": 1280, "y": 0, "width": 1024, "height": 768},
                        "workArea": {"x": 1280, "y": 0, "width": 1024, "height": 768}}]})");
  EXPECT_THAT(monitors, ElementsAre(MonitorArea{{0, 0, 1280, 800}, {0, 32, 1280, 768}},
                                    MonitorArea{{1280, 0, 1024, 768}, {1280, 0, 1024, 768}}));
}

TEST(GnomeShellWorkAreas, AReportNotAsTheExtensionWritesItCountsAsNone) {
  const std::string area = R"({"frame": {"x": 0, "y": 0, "width": 10, "height": 10}, "workArea": {"x": 0, "y": 0, "width": 10, "height": 10}})";
  std::string many = R"({"monitors": [)";
  for (std::size_t i = 0; i <= gnome_shell::kMaxMonitors; ++i) many += (i ? "," : "") + area;
  many += "]}";
  const std::string cases[] = {
      "",
      "[]",
      "{}",
      R"({"monitors": {}})",
      R"({"monitors": [1]})",
      R"({"monitors": [{"frame": {"x": 0, "y": 0, "width": 10, "height": 10}}]})",
      R"({"monitors": [{"frame": {"x": 0, "y": 0, "width": 0, "height": 10}, "workArea": {"x": 0, "y": 0, "width": 0, "height": 10}}]})",
      R"({"monitors": [{"frame": {"x": 0, "y": 0, "width": 10, "height": 10}, "workArea": {"x": 0, "y": 0, "width": -1, "height": 10}}]})",
      R"({"monitors": [{"frame": {"x": 1e300, "y": 0, "width": 10, "height": 10}, "workArea": {"x": 0, "y": 0, "width": 1, "height": 1}}]})",
      R"({"monitors": [{"frame": {"x": "0", "y": 0, "width": 10, "height": 10}, "workArea": {"x": 0, "y": 0, "width": 1, "height": 1}}]})",
      // one good monitor beside a bad one: the whole report is no report
      R"({"monitors": [)" + area + R"(, {"frame": null, "workArea": null}]})",
      many,
      R"({"monitors": [)" + area + "]}" + std::string(gnome_shell::kMaxWorkAreasBytes, ' '),
  };
  for (const auto& text : cases) EXPECT_TRUE(gnome_shell::workAreasOfReport(text).empty()) << text.substr(0, 200);
  EXPECT_EQ(gnome_shell::workAreasOfReport(R"({"monitors": [)" + area + "]}").size(), 1u);
}

TEST(GnomeShellWorkAreas, AMonitorsWorkAreaIsFoundByItsFrameAndKeptInsideIt) {
  const std::vector<MonitorArea> monitors{{{0, 0, 1280, 800}, {0, 32, 1280, 768}},
                                          {{1280, 0, 1024, 768}, {1200, -10, 2000, 2000}},
                                          {{2304, 0, 800, 600}, {0, 0, 100, 100}}};
  EXPECT_EQ(gnome_shell::workAreaOf(monitors, {0, 0, 1280, 800}), (Rect{0, 32, 1280, 768}));
  EXPECT_EQ(gnome_shell::workAreaOf(monitors, {1280, 0, 1024, 768}), (Rect{1280, 0, 1024, 768}));
  EXPECT_EQ(gnome_shell::workAreaOf(monitors, {2304, 0, 800, 600}), std::nullopt);  // outside its monitor
  EXPECT_EQ(gnome_shell::workAreaOf(monitors, {0, 0, 1280, 801}), std::nullopt);     // no such monitor
  EXPECT_EQ(gnome_shell::workAreaOf({}, {0, 0, 1280, 800}), std::nullopt);
}

TEST(GnomeShellWindowFrame, TakesOnlyAFrameOfARealDesktop) {
  EXPECT_EQ(gnome_shell::windowFrameOfReport(-1280, 32, 1280, 768), (Rect{-1280, 32, 1280, 768}));
  EXPECT_EQ(gnome_shell::windowFrameOfReport(0, 0, 0, 768), std::nullopt);
  EXPECT_EQ(gnome_shell::windowFrameOfReport(0, 0, 10, -1), std::nullopt);
  EXPECT_EQ(gnome_shell::windowFrameOfReport(2'000'000'000, 0, 10, 10), std::nullopt);
  EXPECT_EQ(gnome_shell::windowFrameOfReport(0, 0, 10, 2'000'000'000), std::nullopt);
}

// The extension sends its windows in the form KWin's script does; the app names GNOME gives
// are names of any script.
TEST(GnomeShellWindows, TheExtensionsReportReadsAsKWinsDoes) {
  const auto windows = kwin_report::windowsOfReport(
      R"({"windows": [{"class": "文本编辑器", "pid": 4711, "frame": {"x": 10, "y": 42, "width": 600, "height": 400},
                       "type": "normal", "shown": true},
                      {"class": "Xlogo", "pid": 0, "frame": {"x": 0, "y": 0, "width": 100, "height": 100},
                       "type": "dialog", "shown": false}]})");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].ownerName, "文本编辑器");
  EXPECT_EQ(windows[0].ownerProcess, 4711);
  EXPECT_EQ(windows[0].frame, (Rect{10, 42, 600, 400}));
  EXPECT_TRUE(windows[0].onScreen);
  EXPECT_EQ(windows[1].layer, WindowLayer::Normal);
  EXPECT_FALSE(windows[1].onScreen);
}

TEST(ShellMenu, TheTopBarServesOnlyTheExtensionsClientWhereNoTrayHostRuns) {
  EXPECT_EQ(chooseStatusArea(true, false), StatusArea::ShellTopBar);
  EXPECT_EQ(chooseStatusArea(true, true), StatusArea::Tray);
  EXPECT_EQ(chooseStatusArea(false, false), StatusArea::Tray);
  EXPECT_EQ(chooseStatusArea(false, true), StatusArea::Tray);
}

TEST(ShellMenu, WritesEveryItemInPlaceWithItsMark) {
  const std::vector<MenuEntry> entries{{"隐藏Moku", "toggleVisibility", "", false, std::nullopt},
                                       {"", "", "", true, std::nullopt},
                                       {"开机自动启动", "toggleLaunchAtLogin", "", false, true},
                                       {"Quote \" and \\", "x", "q", false, false}};
  const auto menu = nlohmann::json::parse(shellMenuJson(entries, std::filesystem::path("/opt/Moku.app/tray.png")));
  EXPECT_EQ(menu["icon"], "/opt/Moku.app/tray.png");
  ASSERT_EQ(menu["items"].size(), 4u);
  EXPECT_EQ(menu["items"][0], (nlohmann::json{{"title", "隐藏Moku"}, {"check", nullptr}, {"separator", false}}));
  EXPECT_EQ(menu["items"][1]["separator"], true);
  EXPECT_EQ(menu["items"][2]["check"], true);
  EXPECT_EQ(menu["items"][3]["title"], "Quote \" and \\");
  EXPECT_EQ(menu["items"][3]["check"], false);
  EXPECT_TRUE(nlohmann::json::parse(shellMenuJson({}, std::nullopt))["icon"].is_null());
}

TEST(ShellMenu, BytesThatAreNoTextStillMakeJsonTheShellReads) {
  const std::vector<MenuEntry> entries{{std::string("bad \xff byte"), "x", "", false, std::nullopt}};
  const auto menu = nlohmann::json::parse(shellMenuJson(entries, std::filesystem::path("/tmp/\xfe.png")), nullptr, false);
  ASSERT_FALSE(menu.is_discarded());
  EXPECT_EQ(menu["items"][0]["title"], "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace moku

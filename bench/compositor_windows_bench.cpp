// What a perch scan costs in Wayland sessions. Under sway every scan asks for the whole
// window tree and reads it: the reading is measured here on trees as sway 1.7 writes them,
// and, with SWAYSOCK set (bench/perch_wayland starts sway with 40 windows), the whole scan
// over the socket. Under KWin a scan reads the last report the script pushed, only when it
// changed: the reading of a full report is measured.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "desktop/window_perch.h"
#include "platform/readers/kwin_window_report.h"
#include "platform/linux/sway/sway_window_list.h"
#include "platform/readers/sway_ipc.h"

namespace moku {
namespace {

using nlohmann::json;

json rect(int x, int y, int width, int height) { return {{"x", x}, {"y", y}, {"width", width}, {"height", height}}; }

// A view with every field sway 1.7 writes for one.
json view(int id, bool floating) {
  return json{{"id", id},
              {"type", floating ? "floating_con" : "con"},
              {"orientation", "none"},
              {"percent", 0.5},
              {"urgent", false},
              {"marks", json::array()},
              {"focused", false},
              {"layout", "none"},
              {"border", "normal"},
              {"current_border_width", 2},
              {"rect", rect(40 + id % 700, 60 + id % 400, 640, 480)},
              {"deco_rect", rect(0, 0, 640, 27)},
              {"window_rect", rect(2, 0, 636, 478)},
              {"geometry", rect(0, 0, 636, 478)},
              {"name", "Document " + std::to_string(id) + " - Text Editor"},
              {"window", nullptr},
              {"nodes", json::array()},
              {"floating_nodes", json::array()},
              {"focus", json::array()},
              {"fullscreen_mode", 0},
              {"sticky", false},
              {"pid", 1000 + id},
              {"app_id", "org.gnome.TextEditor"},
              {"visible", true},
              {"max_render_time", 0},
              {"shell", "xdg_shell"},
              {"inhibit_idle", false},
              {"idle_inhibitors", {{"user", "none"}, {"application", "none"}}}};
}

// One output, one workspace, `count` windows: a few tiled, the rest floating.
std::string tree(int count) {
  json tiled = json::array();
  json floating = json::array();
  for (int i = 0; i < count; ++i) (i < 4 ? tiled : floating).push_back(view(100 + i, i >= 4));
  json workspace{{"id", 4}, {"type", "workspace"}, {"name", "1"}, {"rect", rect(0, 0, 1280, 800)},
                 {"focus", json::array()}, {"nodes", tiled}, {"floating_nodes", floating}, {"fullscreen_mode", 1}};
  json output{{"id", 3}, {"type", "output"}, {"name", "HEADLESS-1"}, {"focus", {4}}, {"nodes", {workspace}}};
  return json{{"id", 1}, {"type", "root"}, {"focus", {3}}, {"nodes", {output}}}.dump(2);
}

void BM_SwayTreeRead(benchmark::State& state) {
  const std::string text = tree(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(sway_ipc::windowsOfTree(text));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SwayTreeRead)->Arg(5)->Arg(40)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_KWinReportRead(benchmark::State& state) {
  json windows = json::array();
  for (std::size_t i = 0; i < kwin_report::kScriptWindows; ++i) {
    windows.push_back({{"class", "org.kde.kate"}, {"pid", 1000 + i}, {"frame", rect(40, 60, 640, 480)},
                       {"type", "normal"}, {"shown", true}});
  }
  const std::string text = json{{"windows", windows}}.dump();
  for (auto _ : state) benchmark::DoNotOptimize(kwin_report::windowsOfReport(text));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_KWinReportRead)->Unit(benchmark::kMicrosecond);

// The perch's scan as it runs under sway: one get_tree round trip and the reading.
void BM_SwayPerchScan(benchmark::State& state) {
  const char* socket = std::getenv("SWAYSOCK");
  if (!socket) {
    state.SkipWithError("SWAYSOCK is not set (bench/perch_wayland starts sway)");
    return;
  }
  static linux_desktop::SwayWindowList list(socket);
  const auto own = static_cast<std::int64_t>(getpid());
  if (!findPerchCandidate(list, PerchInsets{}, own)) state.SkipWithError("no window to sit on");
  for (auto _ : state) benchmark::DoNotOptimize(findPerchCandidate(list, PerchInsets{}, own));
}
BENCHMARK(BM_SwayPerchScan)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace moku

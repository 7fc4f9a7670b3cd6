// The perch's window scan against a real X server: it runs twenty times a second on a
// worker while perching is on. bench/perch starts Xvfb with openbox and 40 windows and runs
// this; by hand: DISPLAY=:n build/bench/moku_window_scan_bench on a desktop of your own.
#include <unistd.h>

#include <cstdlib>

#include <benchmark/benchmark.h>

#include "desktop/window_perch.h"
#include "platform/linux/x11/x11_window_list.h"

namespace moku {
namespace {

linux_desktop::X11WindowList& windowList() {
  static linux_desktop::X11WindowList list(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
  return list;
}

std::size_t windowCount() {
  std::size_t count = 0;
  windowList().walkFrontToBack([&](const WindowInfo&) {
    ++count;
    return false;
  });
  return count;
}

// The scan as the perch runs it: the walk ends at the first window that qualifies.
void BM_PerchScan(benchmark::State& state) {
  const auto own = static_cast<std::int64_t>(getpid());
  if (!findPerchCandidate(windowList(), PerchInsets{}, own)) state.SkipWithError("no window to sit on");
  for (auto _ : state) benchmark::DoNotOptimize(findPerchCandidate(windowList(), PerchInsets{}, own));
  state.counters["windows"] = static_cast<double>(windowCount());
}
BENCHMARK(BM_PerchScan)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The worst case: no window qualifies, so every one is fetched.
void BM_WalkEveryWindow(benchmark::State& state) {
  const std::size_t count = windowCount();
  if (count == 0) state.SkipWithError("no windows on the display");
  for (auto _ : state) {
    std::size_t seen = 0;
    windowList().walkFrontToBack([&](const WindowInfo&) {
      ++seen;
      return false;
    });
    benchmark::DoNotOptimize(seen);
  }
  state.counters["windows"] = static_cast<double>(count);
}
BENCHMARK(BM_WalkEveryWindow)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace moku

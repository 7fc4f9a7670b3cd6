// Whole calendar syncs against a real CalDAV server over loopback, with the real HTTP
// layer. bench/caldav_sync starts Radicale, seeds it, runs this and sets the wall time
// beside the server's own time per request. The server and account come from the
// environment: MOKU_BENCH_CALDAV_ORIGIN, MOKU_BENCH_CALDAV_USER, MOKU_BENCH_CALDAV_PASS.
#include <chrono>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "caldav/caldav_layer.h"
#include "caldav/caldav_text.h"
#include "caldav/feishu_sync.h"
#include "net/curl_url_session.h"

namespace moku {
namespace {

void BM_FullSync(benchmark::State& state) {
  const char* origin = std::getenv("MOKU_BENCH_CALDAV_ORIGIN");
  const char* user = std::getenv("MOKU_BENCH_CALDAV_USER");
  const char* pass = std::getenv("MOKU_BENCH_CALDAV_PASS");
  if (!origin || !user || !pass) {
    state.SkipWithError("run by bench/caldav_sync, which starts the server");
    return;
  }
  CaldavLayer layer(origin, [] { return net::makeCurlSession({.keepCookies = true}); });
  const auto now = [] { return std::chrono::system_clock::now(); };
  std::size_t events = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto outcome = runFeishuSync(layer, user, pass, now);
    if (outcome.kind != SyncOutcome::Kind::Completed) {
      state.SkipWithError("the sync did not complete");
      return;
    }
    events = countOccurrences(outcome.combined, "BEGIN:VEVENT");
    bytes = outcome.combined.size();
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["bytes"] = static_cast<double>(bytes);
}
// A fixed count: the script matches the server's log lines to exactly these syncs. The CPU
// time is the whole process's (the HTTP layer's thread included): our own cost.
BENCHMARK(BM_FullSync)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace moku

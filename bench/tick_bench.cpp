// The hit-test tick runs 12.5 times a second for the life of the process; these measure
// the logic's share of one tick over the fakes (the X round trip is not in it).
#include <memory>

#include <benchmark/benchmark.h>

#include "app/app_delegate.h"
#include "fake_platform.h"

namespace moku {
namespace {

struct LaunchedPet {
  LaunchedPet() {
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
  }
  testing::FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

// The pointer has not moved: the tick ends at the movement test.
void BM_TickPointerStill(benchmark::State& state) {
  LaunchedPet pet;
  pet.platform.mouse.now = PointerState{{600, 300}, 0};
  pet.app->hitTest.tick();
  pet.platform.webView->answer(nlohmann::json(false));
  pet.platform.webView->scripts.clear();

  for (auto _ : state) pet.app->hitTest.tick();
  if (!pet.platform.webView->scripts.empty()) state.SkipWithError("the still pointer was asked about");
}
BENCHMARK(BM_TickPointerStill);

// The pointer moved inside the window: the tick formats the question and the answer
// decides the pass-through.
void BM_TickAsksThePage(benchmark::State& state) {
  LaunchedPet pet;
  auto& webView = *pet.platform.webView;
  const Point spots[] = {{600, 300}, {610, 300}};
  std::size_t turn = 0;
  for (auto _ : state) {
    pet.platform.mouse.now.location = spots[turn++ & 1];
    pet.app->hitTest.tick();
    webView.answer(nlohmann::json(false));
    webView.scripts.clear();
  }
  if (pet.app->hitTest.hitCheckInFlight) state.SkipWithError("a question was left unanswered");
}
BENCHMARK(BM_TickAsksThePage);

}  // namespace
}  // namespace moku

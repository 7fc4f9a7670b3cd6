// The hit-test tick runs 12.5 times a second for the life of the process; these measure
// the logic's share of one tick over the fakes (the X round trip, the page's own function
// and the compositor's share are not in it).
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

// A Wayland session: every tick asks the page where the pet takes the mouse, and the answer
// becomes the window's input region. `rects` is the answer's size: the default page answers
// a handful (its drawing, open panels, controls); the grid of a page that answers only
// points gives one per row the pet crosses.
void BM_TickAsksForTheRegion(benchmark::State& state) {
  LaunchedPet pet;
  pet.platform.mouse.knowsLocation = false;
  auto& webView = *pet.platform.webView;
  nlohmann::json answers[2] = {nlohmann::json::array(), nlohmann::json::array()};
  for (int i = 0; i < state.range(0); ++i) {
    answers[0].push_back({100 + i, 700 - i, 120.5, 16});
    answers[1].push_back({103 + i, 700 - i, 120.5, 16});  // the pet walked on
  }
  std::size_t turn = 0;
  for (auto _ : state) {
    pet.app->hitTest.tick();
    webView.answer(answers[turn++ & 1]);
    webView.scripts.clear();
  }
  if (pet.app->inputRegion.regionCheckInFlight) state.SkipWithError("a question was left unanswered");
  if (pet.platform.window->regionChanges == 0) state.SkipWithError("the region never followed the pet");
}
BENCHMARK(BM_TickAsksForTheRegion)->Arg(1)->Arg(4)->Arg(50);

}  // namespace
}  // namespace moku

// Voice input's hot spots: the tap, which runs on the real-time audio thread for every
// 1024-frame buffer (21 ms at 48 kHz), and the upload built in memory at the end of a
// capture.
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app_delegate.h"
#include "fake_platform.h"
#include "voice/multipart_form.h"
#include "voice/wav.h"

namespace moku {
namespace {

// One 48 kHz stereo buffer through the tap of a running capture: level, 16 kHz pick and
// the append under the recording's lock.
void BM_TapOneBuffer48kStereo(benchmark::State& state) {
  testing::FakePlatform platform;
  platform.audio.format = AudioFormat{48000, 2};
  platform.speech.authorization = SpeechAuthorization::Denied;
  auto app = std::make_shared<AppDelegate>(platform);
  app->setupWindowAndWebView();
  app->startNativeVoiceInput("key");
  platform.queue.runPosted();
  if (!app->voice.voiceActive) return state.SkipWithError("the capture did not start");

  std::vector<float> left(1024), right(1024);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    right[i] = -left[i];
  }
  const float* channels[] = {left.data(), right.data()};
  const AudioBuffer buffer{channels, 2, 1024};
  const AudioTap tap = platform.audio.engine->tap;

  for (auto _ : state) {
    tap(buffer);
    // A capture ends at 30 s; start the recording afresh before it would outgrow its room.
    if (app->voice.voicePcm16k.size() > 900'000) {
      state.PauseTiming();
      app->voice.voicePcm16k.clear(992'000);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapOneBuffer48kStereo);

// The WAV file and the form for the longest capture, 30 s.
void BM_WavAndFormFor30s(benchmark::State& state) {
  const std::string pcm(30 * 32000, '\x11');
  for (auto _ : state) {
    std::string body = transcriptionFormBody(multipartBoundary(12345), buildWavFromPcm16k(pcm));
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pcm.size()));
}
BENCHMARK(BM_WavAndFormFor30s);

}  // namespace
}  // namespace moku

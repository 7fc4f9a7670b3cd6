/*
 * Drives voice input through AppDelegate, with audio, speech recognition, main queue, timers,
 * network and web view supplied by a FakePlatform. A test starts a capture, pushes audio buffers,
 * moves time on in 100 ms ticks and then reads the outcome from the scripts sent to the web view.
 * Posted work waits until the test drains the queue, so the moment between a call and its effect
 * can be checked too. A session id ties callbacks to their capture; several tests copy a callback,
 * start or cancel, and then call the copy to show that it no longer has any effect.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "app/app_delegate.h"
#include "fake_platform.h"

namespace moku {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakePlatform;
using Event = std::pair<std::string, std::string>;

constexpr const char* kOrigin = "https://asr.example";
const std::string kMicrophoneRefused = "请先在「系统设置 → 隐私与安全性 → 麦克风」中允许Moku使用麦克风～";
const std::string kNoDevice = "未检测到可用的麦克风设备～";
const std::string kStartFailed = "麦克风启动失败，请检查系统音频输入设置～";

// Decodes the payload of an event script. Decoded data is never longer than its base64 text, so a
// buffer of the text's size is enough and is cut to the real length afterwards. Anything but
// padded standard base64 throws, which fails the test.
std::string fromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.c_str(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64: " + text);
  }
  out.resize(length);
  return out;
}

// One channel at a fixed loudness. The default of 1024 frames equals the buffer size the capture
// asks of its tap.
std::vector<float> constant(float value, std::size_t frames = 1024) { return std::vector<float>(frames, value); }

// Reads the j-th little-endian 16-bit sample. The casts to unsigned char keep a byte above 0x7F
// from being sign-extended into the other half; the bytes FF 3F, for example, give 0x3FFF, or
// 16383.
std::int16_t sampleAt(const std::string& pcm, std::size_t j) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(pcm[2 * j]) |
                                   (static_cast<unsigned char>(pcm[2 * j + 1]) << 8));
}

// The file part of a transcription form.
std::string wavIn(const std::string& body) {
  // The end is searched from the back, so audio bytes that happen to look like a boundary line do
  // not cut the recording short. This relies on the file being the last part of the form.
  const std::string head = "Content-Type: audio/wav\r\n\r\n";
  const auto start = body.find(head) + head.size();
  const auto end = body.rfind("\r\n--");
  return body.substr(start, end - start);
}

// Builds a fresh app on a fresh fake platform for each test. The helpers act on the app the way
// the page and the system would, and events() and levels() turn the scripts received by the web
// view back into values that can be compared.
class Voice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Captions off unless a test allows them, as on a desktop without a recognizer.
    platform.speech.authorization = SpeechAuthorization::Denied;
    app = std::make_shared<AppDelegate>(platform, Settings{kOrigin, "", "", ""});
    app->setupWindowAndWebView();
    // Window setup writes to the log as well; clearing it leaves just what the test itself causes.
    platform.log.clear();
  }

  VoiceInput& voice() { return app->voice; }
  testing::FakeAudioEngine& engine() { return *platform.audio.engine; }
  std::vector<std::string>& scripts() { return platform.webView->scripts; }

  // Start request, then the permission answers and the capture start on the main queue.
  void start(const std::string& key = "key-1") {
    // With the fake answering at once, draining the queue takes the capture as far as "started" or
    // an error. Tests that hold back the microphone or sound server answers have to deliver them
    // and drain the queue again.
    app->startNativeVoiceInput(key);
    platform.queue.runPosted();
  }
  void stop(bool cancel) {
    app->stopNativeVoiceInputAndCancel(cancel);
    platform.queue.runPosted();
  }
  // Meter ticks, each after one buffer of this loudness on channel 0.
  void ticks(int count, float peak = 0.0f) {
    for (int i = 0; i < count; ++i) {
      // The engine pointer becomes null once a capture is cleaned up, and time can still move on
      // after that. The buffer comes before the time step, so the tick sees its peak.
      if (platform.audio.engine) engine().push({constant(peak)});
      platform.queue.advance(100ms);
    }
  }
  // Ticks until the capture ends; answers how many there were.
  int ticksUntilStopped(float peak, int limit = 400) {
    // The default limit of 400 lies above the 300 ticks at which a capture ends by itself, so -1
    // means that no stopping rule took effect.
    for (int i = 1; i <= limit; ++i) {
      ticks(1, peak);
      if (!voice().voiceActive) return i;
    }
    return -1;
  }

  std::vector<Event> events() const {
    // The whole script has to match, so level scripts and others are skipped. The text arrives as
    // base64, which keeps quotes and line breaks in a caption from breaking the script.
    static const std::regex call(R"(^window\.__mokuOnVoiceEvent && window\.__mokuOnVoiceEvent\('(\w+)', '([^']*)'\)$)");
    std::vector<Event> out;
    for (const auto& s : platform.webView->scripts) {
      std::smatch m;
      if (std::regex_match(s, m, call)) out.emplace_back(m[1], fromBase64(m[2]));
    }
    return out;
  }
  std::vector<std::string> levels() const {
    static const std::regex call(R"(^window\.__mokuOnVoiceLevel && window\.__mokuOnVoiceLevel\(([0-9.]+)\)$)");
    std::vector<std::string> out;
    for (const auto& s : platform.webView->scripts) {
      std::smatch m;
      if (std::regex_match(s, m, call)) out.push_back(m[1]);
    }
    return out;
  }
  // There may be no URL session yet, which counts as no uploads. The count grows over the whole
  // test, so tests that loop compare it with an earlier value.
  std::size_t uploads() const { return platform.urlSessions.empty() ? 0 : platform.urlSessions[0]->count(); }
  net::Request upload(std::size_t i = 0) const { return platform.urlSessions.at(0)->request(i); }
  // Completes the i-th upload, counted from 0 across the test. An answer without a failure has
  // status 200 whatever its body says. The queue is drained afterwards so that a resulting event
  // reaches the scripts.
  void answerUpload(std::size_t i, const std::string& body, net::Failure failure = net::Failure::None) {
    net::Response response;
    response.failure = failure;
    response.status = failure == net::Failure::None ? 200 : 0;
    response.body = body;
    platform.urlSessions.at(0)->complete(i, response);
    platform.queue.runPosted();
  }

  // Declared before app because members are destroyed in reverse order: the fixture lets go of the
  // app while the platform it works on still exists.
  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

// --- Start

TEST_F(Voice, StartsAfterThePermissionsWithTheMeterAndTheTapOnTheInput) {
  start();
  EXPECT_EQ(platform.audio.accessRequests, 1);
  ASSERT_NE(platform.audio.engine, nullptr);
  EXPECT_TRUE(engine().running);
  EXPECT_EQ(engine().tapBufferSize, 1024u);
  EXPECT_TRUE(voice().voiceActive);
  EXPECT_EQ(voice().voiceSessionId, 1u);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}));
  EXPECT_THAT(platform.log, ::testing::Contains("scheduleRepeating 100ms"));
  // Not authorized: no recognizer is even made.
  EXPECT_THAT(platform.speech.recognizerLocales, IsEmpty());
}

// The refusal is known before an engine is made, so there is nothing to clean up.
TEST_F(Voice, MicrophoneRefusedSendsTheErrorAndStartsNothing) {
  platform.audio.microphoneAnswer = false;
  start();
  EXPECT_THAT(events(), ElementsAre(Event{"error", kMicrophoneRefused}));
  EXPECT_EQ(platform.audio.enginesCreated, 0);
  EXPECT_FALSE(voice().voiceActive);
}

TEST_F(Voice, NoUsableInputFormatIsTheNoDeviceError) {
  // A format is unusable when it is absent, when its sample rate is zero or negative, or when it
  // has no channels.
  const std::optional<AudioFormat> formats[] = {std::nullopt, AudioFormat{0, 2}, AudioFormat{-1, 1},
                                                 AudioFormat{48000, 0}};
  for (const auto& format : formats) {
    platform.webView->scripts.clear();
    platform.audio.format = format;
    start();
    EXPECT_THAT(events(), ElementsAre(Event{"error", kNoDevice}));
    EXPECT_FALSE(voice().voiceActive);
    // The engine stays until the next start or stop cleans up, and was never started.
    ASSERT_NE(platform.audio.engine, nullptr);
    EXPECT_FALSE(engine().running);
    EXPECT_FALSE(engine().tap);
  }
  EXPECT_EQ(platform.queue.liveTimers(), 0u);
}

// The recognition request already exists when the engine is started, so a failed start has to end
// it. The recognition itself has not begun by then, hence the empty list. The first "removeTap" in
// the calls comes before the tap is installed, the second from the cleanup.
TEST_F(Voice, AnEngineThatDoesNotStartIsCleanedUpAndReported) {
  platform.audio.startSucceeds = false;
  platform.speech.authorization = SpeechAuthorization::Authorized;
  start();
  EXPECT_THAT(events(), ElementsAre(Event{"error", kStartFailed}));
  // Not running, so not stopped; released by the cleanup.
  EXPECT_THAT(platform.audio.calls, ElementsAre("create", "removeTap", "installTap 1024", "start", "removeTap", "release"));
  ASSERT_EQ(platform.speech.requests.size(), 1u);
  EXPECT_TRUE(platform.speech.requests[0]->ended);
  EXPECT_TRUE(platform.speech.recognitions.empty());
  EXPECT_EQ(platform.queue.liveTimers(), 0u);
}

// --- A sound server that takes its time

TEST_F(Voice, TheCaptureStartsOnlyWhenTheSoundServerHasAnsweredBothQuestions) {
  platform.audio.answersWait = true;
  start();
  // Nothing waits for the server: the main queue is idle, the capture not yet started.
  ASSERT_NE(platform.audio.engine, nullptr);
  EXPECT_TRUE(voice().voiceStarting);
  EXPECT_FALSE(voice().voiceActive);
  EXPECT_THAT(platform.audio.calls, ElementsAre("create"));
  EXPECT_TRUE(engine().answerFormat());
  platform.queue.runPosted();
  EXPECT_THAT(platform.audio.calls, ElementsAre("create", "removeTap", "installTap 1024", "start"));
  EXPECT_THAT(events(), IsEmpty());
  EXPECT_EQ(platform.queue.liveTimers(), 0u);
  EXPECT_TRUE(engine().answerStart());
  platform.queue.runPosted();
  EXPECT_TRUE(voice().voiceActive);
  EXPECT_FALSE(voice().voiceStarting);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}));
  ticks(3, 0.3f);
  EXPECT_THAT(levels(), ElementsAre("1.00", "1.00", "1.00"));
}

TEST_F(Voice, AServerThatGivesNoFormatOrNoStartIsReportedWhenItAnswers) {
  platform.audio.answersWait = true;
  platform.audio.format = std::nullopt;
  start();
  EXPECT_TRUE(engine().answerFormat());
  platform.queue.runPosted();
  EXPECT_THAT(events(), ElementsAre(Event{"error", kNoDevice}));

  // The failed attempt left its engine in place, so this start also has to clean up after the
  // previous one.
  platform.webView->scripts.clear();
  platform.audio.format = AudioFormat{48000, 2};
  platform.audio.startSucceeds = false;
  start();
  EXPECT_TRUE(engine().answerFormat());
  platform.queue.runPosted();
  EXPECT_TRUE(engine().answerStart());
  platform.queue.runPosted();
  EXPECT_THAT(events(), ElementsAre(Event{"error", kStartFailed}));
  EXPECT_EQ(platform.audio.engine, nullptr);
  EXPECT_FALSE(voice().voiceStarting);
}

// The copies lateFormat and lateStart stand for answers already under way when their session
// ended. The start answer arrives after a cancel, the format answer after a newer start, and
// neither may touch what exists by then. There is no "stop" among the calls, because the first
// engine never ran.
TEST_F(Voice, ANewStartOrACancelWhileTheServerIsAskedDropsTheOldAnswers) {
  platform.audio.answersWait = true;
  start("first");
  auto lateFormat = engine().formatWaiting;
  start("second");
  // The first engine is gone; an answer it had already sent on its way changes nothing.
  lateFormat(AudioFormat{48000, 2});
  platform.queue.runPosted();
  EXPECT_THAT(platform.audio.calls, ElementsAre("create", "removeTap", "release", "create"));
  EXPECT_TRUE(engine().answerFormat());
  platform.queue.runPosted();
  auto lateStart = engine().startWaiting;
  stop(true);
  EXPECT_EQ(platform.audio.engine, nullptr);
  lateStart(true);
  platform.queue.runPosted();
  EXPECT_FALSE(voice().voiceActive);
  EXPECT_FALSE(voice().voiceStarting);
  EXPECT_THAT(events(), IsEmpty());
  EXPECT_EQ(platform.queue.liveTimers(), 0u);
}

TEST_F(Voice, AStopWithoutCancelWhileTheServerIsAskedLetsTheCaptureStart) {
  platform.audio.answersWait = true;
  start();
  stop(false);
  ASSERT_NE(platform.audio.engine, nullptr);
  EXPECT_TRUE(engine().answerFormat());
  platform.queue.runPosted();
  EXPECT_TRUE(engine().answerStart());
  platform.queue.runPosted();
  EXPECT_TRUE(voice().voiceActive);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}));
}

TEST_F(Voice, AStartDuringACaptureDropsItSilentlyAndItsLateCallbacksAreIgnored) {
  platform.speech.authorization = SpeechAuthorization::Authorized;
  start("first");
  auto* first = platform.audio.engine;
  auto oldTap = first->tap;
  auto oldRecognition = platform.speech.recognitions.at(0);
  ticks(3, 0.3f);

  // Called without draining the queue, to show that the old engine is released and its recognition
  // cancelled inside the call itself and not in later posted work.
  app->startNativeVoiceInput("second");
  EXPECT_EQ(platform.audio.engine, nullptr);  // the first capture's engine is gone already
  EXPECT_TRUE(oldRecognition->cancelled);
  platform.queue.runPosted();

  EXPECT_EQ(voice().voiceSessionId, 2u);
  EXPECT_EQ(voice().voiceApiKey, "second");
  EXPECT_EQ(platform.audio.accessRequests, 2);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"started", ""}));

  // A buffer and a caption of the old session arrive late.
  std::vector<float> loud = constant(0.9f);
  const float* data[] = {loud.data()};
  oldTap(AudioBuffer{data, 1, 1024});
  oldRecognition->handler(std::string("旧的"));
  EXPECT_EQ(voice().voicePeakLevel, 0.0f);
  EXPECT_EQ(voice().voicePcm16k.size(), 0u);
  EXPECT_EQ(voice().latestVoiceText, "");
  platform.queue.runPosted();
  EXPECT_EQ(events().size(), 2u);
}

// Both starts are waiting for permission when the answer comes. Only the session that is still
// current may create an engine, so two answers make one engine and one "started".
TEST_F(Voice, ALateMicrophoneAnswerOfAnOlderSessionIsDropped) {
  platform.audio.microphoneAnswer = std::nullopt;
  app->startNativeVoiceInput("a");
  app->startNativeVoiceInput("b");
  platform.audio.answerAccess(true);  // both answers now
  platform.queue.runPosted();
  EXPECT_EQ(platform.audio.enginesCreated, 1);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}));
}

// --- Stop while nothing runs

TEST_F(Voice, StopWithCancelWhilePermissionIsAskedDropsTheCapture) {
  platform.audio.microphoneAnswer = std::nullopt;
  app->startNativeVoiceInput("k");
  stop(true);
  EXPECT_EQ(voice().voiceSessionId, 2u);
  platform.audio.answerAccess(true);
  platform.queue.runPosted();
  EXPECT_EQ(platform.audio.enginesCreated, 0);
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(Voice, StopWithoutCancelWhilePermissionIsAskedLetsTheCaptureStart) {
  platform.audio.microphoneAnswer = std::nullopt;
  app->startNativeVoiceInput("k");
  stop(false);
  EXPECT_EQ(voice().voiceSessionId, 1u);
  EXPECT_THAT(events(), IsEmpty());
  platform.audio.answerAccess(true);
  platform.queue.runPosted();
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}));
}

// The plain stop leaves the id alone and the cancel raises it from 0 to 1, even with nothing to
// cancel.
TEST_F(Voice, StopWhileIdleSendsNothing) {
  stop(false);
  stop(true);
  EXPECT_EQ(voice().voiceSessionId, 1u);
  EXPECT_THAT(events(), IsEmpty());
}

// --- The tap

TEST_F(Voice, At48kHzEveryThirdFrameOfChannelZeroIsRecorded) {
  platform.audio.format = AudioFormat{48000, 2};
  start();
  // The second channel is the louder one. Had it been mixed in or measured, both the samples and
  // the peak of 1023/2048 would come out different.
  std::vector<float> left(1024), right(1024, 0.9f);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = static_cast<float>(i) / 2048.0f;
  engine().push({left, right});

  const std::string pcm = voice().voicePcm16k.copy();
  // 1024 / 3 is cut to 341 samples, taken from frames 0, 3 and so on up to 1020. The last frame,
  // 1023, is not recorded but still sets the peak.
  ASSERT_EQ(pcm.size(), 2u * 341);
  for (std::size_t j = 0; j < 341; ++j) {
    ASSERT_EQ(sampleAt(pcm, j), static_cast<std::int16_t>(static_cast<double>(left[3 * j]) * 32767.0)) << j;
  }
  EXPECT_EQ(sampleAt(pcm, 340), static_cast<std::int16_t>(1020.0 / 2048.0 * 32767.0));
  // Only channel 0 counts for the level as well.
  EXPECT_FLOAT_EQ(voice().voicePeakLevel, 1023.0f / 2048.0f);
}

TEST_F(Voice, At44100HzFramesArePickedAtTheTruncatedRatio) {
  platform.audio.format = AudioFormat{44100, 1};
  start();
  std::vector<float> channel(1024);
  for (std::size_t i = 0; i < channel.size(); ++i) channel[i] = static_cast<float>(i) / 2048.0f;
  engine().push({channel});
  engine().push({channel});  // each buffer starts afresh at its first frame

  const std::string pcm = voice().voicePcm16k.copy();
  // 1024 / 2.75625 is about 371.5, cut to 371 for each buffer. A position carried over from one
  // buffer to the next would give 743 samples for the two instead of 742.
  ASSERT_EQ(pcm.size(), 2u * 2 * 371);
  for (std::size_t j = 0; j < 371; ++j) {
    // Whole-number form of the same ratio, free of rounding: sample 1 comes from frame 2 (2.75
    // cut) and sample 4 from frame 11 (11.025 cut).
    const std::size_t k = j * 441 / 160;  // 2.75625 = 441 / 160
    const auto expected = static_cast<std::int16_t>(static_cast<double>(channel[k]) * 32767.0);
    ASSERT_EQ(sampleAt(pcm, j), expected) << j;
    ASSERT_EQ(sampleAt(pcm, 371 + j), expected) << j;
  }
}

TEST_F(Voice, SamplesAreClampedAndScaledTowardZero) {
  platform.audio.format = AudioFormat{16000, 1};
  start();
  engine().push({{0.5f, -0.5f, 1.5f, -1.0f, -7.0f, 0.0f}});
  const std::string pcm = voice().voicePcm16k.copy();
  ASSERT_EQ(pcm.size(), 12u);
  EXPECT_EQ(sampleAt(pcm, 0), 16383);
  EXPECT_EQ(sampleAt(pcm, 1), -16383);
  EXPECT_EQ(sampleAt(pcm, 2), 32767);
  EXPECT_EQ(sampleAt(pcm, 3), -32767);
  EXPECT_EQ(sampleAt(pcm, 4), -32767);
  EXPECT_EQ(sampleAt(pcm, 5), 0);
}

TEST_F(Voice, BuffersWithoutSamplesOrTooShortAddNothing) {
  platform.audio.format = AudioFormat{48000, 1};
  start();
  engine().pushWithoutSamples(1024);
  engine().push({std::vector<float>{}});
  engine().push({{0.8f, 0.8f}});  // two frames at a ratio of 3: no sample, but a peak
  EXPECT_EQ(voice().voicePcm16k.size(), 0u);
  EXPECT_FLOAT_EQ(voice().voicePeakLevel, 0.8f);
}

// --- The meter

TEST_F(Voice, LevelIsThePeakOfTheTickTimesSixAndAHalfCappedAtOne) {
  start();
  ticks(1, 0.0f);
  ticks(1, 0.1f);
  ticks(1, 0.2f);
  ticks(1, -0.1f);  // the absolute value counts
  platform.queue.advance(100ms);  // no buffer: the peak was reset by the last tick
  EXPECT_THAT(levels(), ElementsAre("0.00", "0.65", "1.00", "0.65", "0.00"));
}

TEST_F(Voice, SilenceAfterSpeechStopsOnTheSeventeenthQuietTick) {
  start();
  ticks(5, 0.2f);
  EXPECT_EQ(ticksUntilStopped(0.0f), 17);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"recognizing", ""}));
  EXPECT_EQ(uploads(), 1u);
  EXPECT_EQ(platform.queue.liveTimers(), 0u);
}

TEST_F(Voice, APeakOfExactlyTheThresholdIsQuiet) {
  struct Case {
    float peak;
    int ticksToStop;
    const char* kind;
  };
  // After one loud tick: 0.015 counts as silence (17 ticks); 0.0151 as speech, so only the
  // 30 s limit ends it (tick 300, one loud tick before).
  const Case cases[] = {{0.015f, 17, "recognizing"}, {0.0151f, 299, "recognizing"}};
  for (const auto& c : cases) {
    platform.webView->scripts.clear();
    start();
    // The loud tick makes the capture count as spoken, which is what turns on the silence rule.
    // With 0.015 alone it would run on to the cancel at tick 121.
    ticks(1, 0.5f);
    EXPECT_EQ(ticksUntilStopped(c.peak), c.ticksToStop) << c.peak;
    EXPECT_EQ(events().back().first, c.kind);
  }
}

// A capture ended for lack of speech behaves like a cancel by the user: the page hears
// "cancelled", the session id goes up and nothing is uploaded.
TEST_F(Voice, WithoutSpeechTheCaptureIsCancelledOnTheHundredAndTwentyFirstTick) {
  start();
  EXPECT_EQ(ticksUntilStopped(0.015f), 121);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"cancelled", ""}));
  EXPECT_EQ(voice().voiceSessionId, 2u);
  EXPECT_EQ(uploads(), 0u);
}

TEST_F(Voice, SpeechWithoutAPauseStopsOnTheThreeHundredthTick) {
  start();
  EXPECT_EQ(ticksUntilStopped(0.3f), 300);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"recognizing", ""}));
  // The id stays as it was, unlike after a cancel, because the answer to the upload must still
  // find its session current.
  EXPECT_EQ(voice().voiceSessionId, 1u);
  ASSERT_EQ(uploads(), 1u);
  // 300 buffers of 341 samples at 48 kHz.
  EXPECT_EQ(wavIn(*upload().body).size(), 44u + 300 * 341 * 2);
}

// The 200 held intervals are more than the 121 quiet ticks that would cancel the capture. It
// survives, so the limits count ticks that really ran, and missed ones are not made up for on
// release.
TEST_F(Voice, MeterTimersPauseWhileHeld) {
  start();
  platform.queue.holdTimers();
  ticks(200, 0.0f);
  platform.queue.releaseTimers();
  EXPECT_TRUE(voice().voiceActive);
  EXPECT_THAT(levels(), IsEmpty());
}

// --- Stop

TEST_F(Voice, ASilentCaptureIsSentOnlyFromTheFourthTick) {
  struct Case {
    int ticks;
    std::vector<Event> after;
    std::size_t uploads;
  };
  const Case cases[] = {
      {3, {{"started", ""}, {"cancelled", ""}}, 0},
      {4, {{"started", ""}, {"recognizing", ""}}, 1},
  };
  for (const auto& c : cases) {
    platform.webView->scripts.clear();
    const auto before = uploads();
    start();
    ticks(c.ticks, 0.0f);
    stop(false);
    EXPECT_EQ(events(), c.after) << c.ticks;
    EXPECT_EQ(uploads() - before, c.uploads) << c.ticks;
  }
}

TEST_F(Voice, StopWithCancelDuringACaptureSendsCancelledAndUploadsNothing) {
  start();
  ticks(10, 0.4f);
  stop(true);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"cancelled", ""}));
  EXPECT_EQ(voice().voiceSessionId, 2u);
  EXPECT_EQ(uploads(), 0u);
  // Cleanup stopped and released the engine, and the timer.
  EXPECT_THAT(platform.audio.calls,
              ElementsAre("create", "removeTap", "installTap 1024", "start", "stop", "removeTap", "release"));
  EXPECT_EQ(platform.queue.liveTimers(), 0u);
}

TEST_F(Voice, EventsAlwaysGoThroughTheMainQueueInOrder) {
  start();
  ticks(4, 0.3f);
  // Calls the app directly, since the stop() helper would drain the queue and hide the moment
  // before the event arrives.
  app->stopNativeVoiceInputAndCancel(false);
  // Nothing reached the page inside the call, and the recording's upload has begun.
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}));
  EXPECT_EQ(uploads(), 1u);
  platform.queue.runPosted();
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"recognizing", ""}));
}

// --- Captions

TEST_F(Voice, CaptionsGoToThePageWholeAndCountAsSpeech) {
  platform.speech.authorization = SpeechAuthorization::Authorized;
  platform.audio.format = AudioFormat{48000, 2};
  start();
  EXPECT_THAT(platform.speech.recognizerLocales, ElementsAre("zh-CN"));
  ASSERT_EQ(platform.speech.requests.size(), 1u);
  auto request = platform.speech.requests[0];
  EXPECT_TRUE(request->partialResults);
  ASSERT_EQ(platform.speech.recognitions.size(), 1u);

  // The recognizer hears every channel of every buffer.
  engine().push({constant(0.0f), constant(0.5f)});
  EXPECT_THAT(request->appendedChannels, ElementsAre(2u));
  EXPECT_THAT(request->appendedFrames, ElementsAre(1024u));

  platform.speech.deliver(std::string("你"));
  platform.speech.deliver(std::nullopt);       // an error alone: ignored
  platform.speech.deliver(std::string(""));    // an empty caption: nothing
  platform.speech.deliver(std::string("你好"));
  platform.queue.runPosted();
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"partial", "你"}, Event{"partial", "你好"}));
  // Checks the raw script as well, because events() decodes the text and would not show what
  // exactly the page is given.
  EXPECT_NE(std::find(scripts().begin(), scripts().end(),
                      "window.__mokuOnVoiceEvent && window.__mokuOnVoiceEvent('partial', '5L2g5aW9')"),
            scripts().end());
  // Channel 0 has been silent so far, so the captions alone have marked the capture as spoken.
  EXPECT_TRUE(voice().voiceHasSpoken);

  // Quiet ticks, a caption halfway resets the silence; an empty one does not.
  ticks(10, 0.0f);
  platform.speech.deliver(std::string("你好吗"));
  ticks(10, 0.0f);
  platform.speech.deliver(std::string(""));
  // The caption "你好吗" restarts the count of quiet ticks: ten after it and seven more make 17. The
  // empty caption in between must not restart it, or 17 would be needed here.
  EXPECT_EQ(ticksUntilStopped(0.0f), 7);
  EXPECT_EQ(events().back(), (Event{"recognizing", "你好吗"}));
  EXPECT_TRUE(request->ended);
  EXPECT_TRUE(platform.speech.recognitions[0]->cancelled);
}

// A recognizer that does not exist and one that is not available end the same way: it is asked
// for, no recognition request is made, and the capture goes on.
TEST_F(Voice, WithoutAUsableRecognizerTheCaptureRunsWithoutCaptions) {
  platform.speech.authorization = SpeechAuthorization::Authorized;
  const std::pair<bool, bool> cases[] = {{false, false}, {true, false}};  // exists, available
  for (const auto& [exists, available] : cases) {
    platform.webView->scripts.clear();
    platform.speech.recognizerLocales.clear();
    platform.speech.recognizerExists = exists;
    platform.speech.recognizerAvailable = available;
    start();
    EXPECT_THAT(platform.speech.recognizerLocales, ElementsAre("zh-CN"));
    EXPECT_TRUE(platform.speech.requests.empty());
    EXPECT_TRUE(platform.speech.recognitions.empty());
    EXPECT_THAT(events(), ElementsAre(Event{"started", ""}));
    EXPECT_TRUE(voice().voiceActive);
  }
}

// No tick has passed, so without the caption this stop would count as too short and send
// "cancelled".
TEST_F(Voice, AStopWithOnlyACaptionStillHasContent) {
  platform.speech.authorization = SpeechAuthorization::Authorized;
  start("");
  platform.speech.deliver(std::string("好"));
  stop(false);
  // No key: no upload, and the caption is the final text at once.
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"partial", "好"}, Event{"recognizing", "好"},
                                    Event{"final", "好"}));
  EXPECT_EQ(uploads(), 0u);
}

// --- The sound server going away

TEST_F(Voice, AnInputLostBeforeAnySpeechEndsTheCaptureWithAnErrorAndTheNextOneWorks) {
  start();
  ticks(5, 0.0f);
  engine().lose();
  EXPECT_TRUE(voice().voiceActive);  // the news travels through the main queue
  platform.queue.runPosted();
  EXPECT_FALSE(voice().voiceActive);
  EXPECT_EQ(platform.audio.engine, nullptr);
  EXPECT_EQ(platform.queue.liveTimers(), 0u);
  EXPECT_EQ(voice().voiceSessionId, 2u);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"error", kNoDevice}));
  EXPECT_EQ(uploads(), 0u);

  start();
  ticks(3, 0.3f);
  EXPECT_TRUE(voice().voiceActive);
  EXPECT_EQ(events().back(), (Event{"started", ""}));
}

// A USB microphone pulled out mid-sentence: what was said is not thrown away.
TEST_F(Voice, AnInputLostAfterSpeechIsTranscribedAsByAStop) {
  start("key-1");
  ticks(5, 0.3f);
  const std::string pcm = voice().voicePcm16k.copy();
  ASSERT_EQ(pcm.size(), 5u * 341 * 2);
  engine().lose();
  platform.queue.runPosted();
  EXPECT_FALSE(voice().voiceActive);
  EXPECT_EQ(platform.audio.engine, nullptr);
  EXPECT_EQ(platform.queue.liveTimers(), 0u);
  ASSERT_EQ(uploads(), 1u);
  // The first 44 bytes of the file part are the WAV header; the rest must equal the recording byte
  // for byte.
  EXPECT_EQ(wavIn(*upload().body).substr(44), pcm);
  answerUpload(0, R"({"text":"你好"})");
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"recognizing", ""}, Event{"final", "你好"}));
}

TEST_F(Voice, AnInputLostAfterACaptionKeepsTheCaption) {
  platform.speech.authorization = SpeechAuthorization::Authorized;
  start("");
  platform.speech.deliver(std::string("好"));
  engine().lose();
  platform.queue.runPosted();
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"partial", "好"}, Event{"recognizing", "好"},
                                    Event{"final", "好"}));
}

TEST_F(Voice, ALossReportedForAnOlderSessionChangesNothing) {
  start();
  auto lost = engine().lost;
  start();
  lost();
  platform.queue.runPosted();
  EXPECT_TRUE(voice().voiceActive);
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"started", ""}));
}

// --- Transcription

TEST_F(Voice, TheUploadCarriesTheRecordingAsAWavFormWithTheKeyOnlyInItsHeader) {
  start("secret-key");
  ticks(5, 0.3f);
  const std::string pcm = voice().voicePcm16k.copy();
  stop(false);
  ASSERT_EQ(uploads(), 1u);
  const auto request = upload();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, std::string(kOrigin) + "/api/paas/v4/audio/transcriptions");
  // The upload has a limit of 4.5 seconds; after a timeout the caption serves as the final text.
  EXPECT_EQ(request.timeout, 4500ms);
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[0], (net::Header{"Authorization", "Bearer secret-key"}));
  EXPECT_EQ(request.headers[1].name, "Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(request.headers[1].value.rfind(prefix, 0), 0u);
  const std::string boundary = request.headers[1].value.substr(prefix.size());
  EXPECT_TRUE(std::regex_match(boundary, std::regex("----MokuBoundary[0-9]{1,10}"))) << boundary;

  const std::string& body = *request.body;
  EXPECT_EQ(body.rfind("--" + boundary + "\r\n", 0), 0u);
  EXPECT_TRUE(body.ends_with("\r\n--" + boundary + "--\r\n"));
  const std::string wav = wavIn(body);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(44), pcm);
  EXPECT_EQ(body.find("secret-key"), std::string::npos);

  answerUpload(0, R"({"text": " 你好 \n"})");
  EXPECT_EQ(events().back(), (Event{"final", "你好"}));
  // The key must not reach the page in any script, just as it must not appear in the form body
  // checked above.
  for (const auto& s : scripts()) EXPECT_EQ(s.find("secret-key"), std::string::npos);
  EXPECT_EQ(platform.urlSessions.size(), 1u);
}

// A line break inside the key would begin a new header line in the request. Such a key is treated
// like an empty one: nothing is uploaded, and the final text is the caption, which is empty here.
TEST_F(Voice, AKeyWithALineBreakOrNulCountsAsNoKey) {
  for (const std::string& key : {std::string("k\r\nX-Injected: 1"), std::string("k\0x", 3)}) {
    platform.webView->scripts.clear();
    start(key);
    ticks(5, 0.3f);
    stop(false);
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(events().back(), (Event{"final", ""}));
  }
}

TEST_F(Voice, EachUploadHasAFreshBoundary) {
  for (int i = 0; i < 3; ++i) {
    start();
    ticks(5, 0.3f);
    stop(false);
  }
  ASSERT_EQ(uploads(), 3u);
  EXPECT_EQ(platform.urlSessions.size(), 1u);  // one session for the process
  const auto a = upload(0).headers[1].value, b = upload(1).headers[1].value, c = upload(2).headers[1].value;
  // Passes even if two of the three boundaries happen to be equal, and fails when all three are
  // the same.
  EXPECT_FALSE(a == b && b == c);
}

// An answer of spaces, one without a "text" field, one that is not JSON, a timeout and a broken
// connection each end in the caption. The first three arrive with status 200, so the body alone
// decides there.
TEST_F(Voice, FailedOrEmptyAnswersFallBackToTheCaption) {
  platform.speech.authorization = SpeechAuthorization::Authorized;
  struct Case {
    std::string body;
    net::Failure failure;
  };
  const Case cases[] = {{R"({"text": "   "})", net::Failure::None},
                        {R"({"error": "unauthorized"})", net::Failure::None},
                        {"<html>", net::Failure::None},
                        {"", net::Failure::Timeout},
                        {"", net::Failure::Transport}};
  std::size_t i = 0;
  for (const auto& c : cases) {
    start();
    ticks(5, 0.3f);
    platform.speech.deliver(std::string("字幕"));
    stop(false);
    answerUpload(i++, c.body, c.failure);
    EXPECT_EQ(events().back(), (Event{"final", "字幕"})) << c.body;
  }
}

// At 16000 samples a second and two bytes each, 50 ms are 1600 bytes. One sample fewer, 1598
// bytes, gives the caption as the final text at once. At 1600 no event comes yet, because the
// upload is still unanswered.
TEST_F(Voice, RecordingsUnderFiftyMillisecondsAreNotUploaded) {
  const std::pair<std::size_t, std::size_t> cases[] = {{1598, 0}, {1600, 1}};
  for (const auto& [bytes, expected] : cases) {
    platform.webView->scripts.clear();
    const auto before = uploads();
    voice().transcribePcm(std::string(bytes, '\x01'), "说明", "k", voice().voiceSessionId);
    platform.queue.runPosted();
    EXPECT_EQ(uploads() - before, expected) << bytes;
    if (expected == 0) {
      EXPECT_THAT(events(), ElementsAre(Event{"final", "说明"}));
    } else {
      EXPECT_THAT(events(), IsEmpty());
    }
  }
}

// The capture itself is already over, so the page gets no "cancelled". The raised session id is
// what makes the late answer fall away.
TEST_F(Voice, StopWithCancelDuringTheUploadDropsItsAnswerWithoutAnyEvent) {
  start();
  ticks(5, 0.3f);
  stop(false);
  ASSERT_EQ(uploads(), 1u);
  const auto before = events();
  stop(true);
  answerUpload(0, R"({"text": "太迟了"})");
  EXPECT_EQ(events(), before);
  EXPECT_EQ(voice().voiceSessionId, 2u);
}

TEST_F(Voice, StopWithoutCancelDuringTheUploadChangesNothing) {
  start();
  ticks(5, 0.3f);
  stop(false);
  stop(false);
  answerUpload(0, R"({"text": "还在"})");
  EXPECT_EQ(events().back(), (Event{"final", "还在"}));
}

TEST_F(Voice, ANewStartMakesTheOldUploadStale) {
  start();
  ticks(5, 0.3f);
  stop(false);
  start();
  // The first upload was sent for session 1 and is answered when session 2 is current, so no
  // "final" may appear in the middle of the new capture.
  answerUpload(0, R"({"text": "旧的"})");
  EXPECT_THAT(events(), ElementsAre(Event{"started", ""}, Event{"recognizing", ""}, Event{"started", ""}));
  ticks(5, 0.3f);
  stop(false);
  answerUpload(1, R"({"text": "新的"})");
  EXPECT_EQ(events().back(), (Event{"final", "新的"}));
}

}  // namespace
}  // namespace moku

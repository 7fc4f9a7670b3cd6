#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_input.h"
#include "platform/speech_recognition.h"

namespace moku::testing {

class FakeAudioInput;

// A capture the test feeds: `push` stands in for the audio thread delivering a buffer.
class FakeAudioEngine : public AudioEngine {
 public:
  explicit FakeAudioEngine(FakeAudioInput& input) : input_(input) {}
  ~FakeAudioEngine() override;

  void queryInputFormat(std::function<void(std::optional<AudioFormat>)> answer) override;
  void installTap(std::uint32_t bufferSize, AudioTap tap) override;
  void removeTap() override;
  void start(std::function<void(bool started)> started, std::function<void()> lost) override;
  bool isRunning() const override { return running; }
  void stop() override;

  // Delivers one buffer with these channels (all of the same length) to the tap, as the
  // real engine does only while running. Answers whether a tap received it.
  bool push(const std::vector<std::vector<float>>& channels);
  // A buffer without float samples, of `frames` frames.
  bool pushWithoutSamples(std::uint32_t frames);
  // The input goes away, as when the sound server quits.
  void lose();
  // With the input's `answersWait`: the sound server answers the question asked (the
  // format, then the start), as its thread would. Answers whether one was waiting.
  bool answerFormat();
  bool answerStart();

  std::optional<std::uint32_t> tapBufferSize;
  AudioTap tap;
  std::function<void()> lost;
  bool running = false;
  std::function<void(std::optional<AudioFormat>)> formatWaiting;
  std::function<void(bool)> startWaiting;

 private:
  FakeAudioInput& input_;
};

class FakeAudioInput : public AudioInput {
 public:
  void requestAccess(std::function<void(bool granted)> answer) override;
  std::unique_ptr<AudioEngine> createEngine() override;

  // The user's answer, given inside the request; none: it waits for `answerAccess`.
  std::optional<bool> microphoneAnswer = true;
  void answerAccess(bool granted);
  int accessRequests = 0;

  // What the next engines report and do.
  std::optional<AudioFormat> format = AudioFormat{48000, 2};
  bool startSucceeds = true;
  // Whether the engines answer inside the call that asks, or wait for the test.
  bool answersWait = false;

  // The engine of the current capture, or none once it was dropped.
  FakeAudioEngine* engine = nullptr;
  int enginesCreated = 0;
  // What the engines were asked, in order: "create", "installTap 1024", "start", "stop",
  // "removeTap", "release".
  std::vector<std::string> calls;

 private:
  std::vector<std::function<void(bool)>> waiting;
};

class FakeSpeechRequest : public SpeechAudioRequest {
 public:
  void setShouldReportPartialResults(bool report) override { partialResults = report; }
  void append(const AudioBuffer& buffer) override;
  void endAudio() override { ended = true; }

  bool partialResults = false;
  bool ended = false;
  std::vector<std::uint32_t> appendedChannels;  // per buffer: its channel count
  std::vector<std::uint32_t> appendedFrames;
};

// A recognition as the test sees it; it outlives the task handle the logic holds.
struct FakeRecognition {
  std::shared_ptr<SpeechAudioRequest> request;
  SpeechResultHandler handler;
  bool cancelled = false;
};

class FakeSpeechTask : public SpeechRecognitionTask {
 public:
  explicit FakeSpeechTask(std::shared_ptr<FakeRecognition> recognition) : recognition_(std::move(recognition)) {}
  void cancel() override { recognition_->cancelled = true; }

 private:
  std::shared_ptr<FakeRecognition> recognition_;
};

class FakeSpeechRecognition;

class FakeSpeechRecognizer : public SpeechRecognizer {
 public:
  FakeSpeechRecognizer(FakeSpeechRecognition& owner, bool available) : owner_(owner), available_(available) {}
  bool isAvailable() const override { return available_; }
  std::shared_ptr<SpeechAudioRequest> createRequest() override;
  std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioRequest> request,
                                                         SpeechResultHandler handler) override;

 private:
  FakeSpeechRecognition& owner_;
  bool available_;
};

class FakeSpeechRecognition : public SpeechRecognition {
 public:
  void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override;
  std::unique_ptr<SpeechRecognizer> createRecognizer(const std::string& locale) override;

  // Delivers a result to the newest recognition's handler, as the recognizer would on the
  // main thread (even after a cancel: a late result); none: a result-less error report.
  void deliver(const std::optional<std::string>& transcription);

  // The user's answer, given inside the request.
  SpeechAuthorization authorization = SpeechAuthorization::Authorized;
  bool recognizerExists = true;
  bool recognizerAvailable = true;

  std::vector<std::string> recognizerLocales;  // of every recognizer made
  std::vector<std::shared_ptr<FakeSpeechRequest>> requests;
  std::vector<std::shared_ptr<FakeRecognition>> recognitions;
};

}  // namespace moku::testing

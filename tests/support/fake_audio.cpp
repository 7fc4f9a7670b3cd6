/*
 * Stands in for the microphone and the speech recognizer, so that a test decides when answers,
 * buffers, losses and results arrive. An engine notes its calls in the input that made it and
 * reads its format, start result and waiting mode from there, so the input must outlive it.
 * Buffers reach the tap only after a start has been answered with success. On the speech side,
 * requests and recognitions are stored in the owner, which passes results back through the stored
 * handler.
 */
#include "fake_audio.h"

#include <stdexcept>

namespace moku::testing {

FakeAudioEngine::~FakeAudioEngine() {
  input_.calls.push_back("release");
  // A newer engine may already have taken this place, and its pointer must survive the release of
  // an older one.
  if (input_.engine == this) input_.engine = nullptr;
}

void FakeAudioEngine::queryInputFormat(std::function<void(std::optional<AudioFormat>)> answer) {
  formatWaiting = std::move(answer);
  if (!input_.answersWait) answerFormat();
}

bool FakeAudioEngine::answerFormat() {
  // The callback is taken out before it runs, so it may ask again from inside. The explicit null
  // matters because a moved-from std::function has no specified state.
  auto answer = std::move(formatWaiting);
  formatWaiting = nullptr;
  if (!answer) return false;
  answer(input_.format);
  return true;
}

void FakeAudioEngine::installTap(std::uint32_t bufferSize, AudioTap newTap) {
  input_.calls.push_back("installTap " + std::to_string(bufferSize));
  tapBufferSize = bufferSize;
  tap = std::move(newTap);
}

void FakeAudioEngine::removeTap() {
  input_.calls.push_back("removeTap");
  tap = nullptr;
}

void FakeAudioEngine::start(std::function<void(bool)> started, std::function<void()> onLost) {
  input_.calls.push_back("start");
  lost = std::move(onLost);
  startWaiting = std::move(started);
  if (!input_.answersWait) answerStart();
}

bool FakeAudioEngine::answerStart() {
  auto answer = std::move(startWaiting);
  startWaiting = nullptr;
  if (!answer) return false;
  // Set before the callback, which can then already see the engine as running. After a failed
  // start the loss callback is dropped, so lose() stays silent.
  running = input_.startSucceeds;
  if (!running) lost = nullptr;
  answer(running);
  return true;
}

void FakeAudioEngine::stop() {
  input_.calls.push_back("stop");
  // The tap and the loss callback stay set; push refuses buffers because of this flag alone.
  running = false;
}

bool FakeAudioEngine::push(const std::vector<std::vector<float>>& channels) {
  if (!running || !tap) return false;
  // These pointers live only during the tap call, so a tap that needs the samples later must copy
  // them. Two channels of 512 samples give channelCount 2 and frameLength 512; no channels give 0
  // and 0.
  std::vector<const float*> pointers;
  for (const auto& c : channels) pointers.push_back(c.data());
  AudioBuffer buffer;
  buffer.floatChannelData = pointers.data();
  buffer.channelCount = static_cast<std::uint32_t>(channels.size());
  buffer.frameLength = channels.empty() ? 0 : static_cast<std::uint32_t>(channels[0].size());
  tap(buffer);
  return true;
}

bool FakeAudioEngine::pushWithoutSamples(std::uint32_t frames) {
  if (!running || !tap) return false;
  AudioBuffer buffer;
  buffer.channelCount = 1;
  buffer.frameLength = frames;
  tap(buffer);
  return true;
}

void FakeAudioEngine::lose() {
  running = false;
  if (lost) lost();
}

void FakeAudioInput::requestAccess(std::function<void(bool granted)> answer) {
  ++accessRequests;
  if (microphoneAnswer) {
    answer(*microphoneAnswer);
  } else {
    waiting.push_back(std::move(answer));
  }
}

void FakeAudioInput::answerAccess(bool granted) {
  // Emptied first, so a request made inside an answer joins a fresh list and waits for the next
  // call instead of changing the one being looped over.
  auto pending = std::move(waiting);
  waiting.clear();
  for (auto& answer : pending) answer(granted);
}

std::unique_ptr<AudioEngine> FakeAudioInput::createEngine() {
  ++enginesCreated;
  calls.push_back("create");
  auto created = std::make_unique<FakeAudioEngine>(*this);
  // The caller owns the engine; this plain pointer lasts until the engine's destructor clears it.
  engine = created.get();
  return created;
}

void FakeSpeechRequest::append(const AudioBuffer& buffer) {
  // Only the counts are kept, since the buffer's sample pointers need not outlive the call.
  appendedChannels.push_back(buffer.channelCount);
  appendedFrames.push_back(buffer.frameLength);
}

std::shared_ptr<SpeechAudioRequest> FakeSpeechRecognizer::createRequest() {
  auto request = std::make_shared<FakeSpeechRequest>();
  owner_.requests.push_back(request);
  return request;
}

std::unique_ptr<SpeechRecognitionTask> FakeSpeechRecognizer::recognitionTask(std::shared_ptr<SpeechAudioRequest> request,
                                                                             SpeechResultHandler handler) {
  // The owner's list and the task share this record, so a cancel shows up in the list and the
  // handler stays callable after the task is gone.
  auto recognition = std::make_shared<FakeRecognition>(FakeRecognition{std::move(request), std::move(handler)});
  owner_.recognitions.push_back(recognition);
  return std::make_unique<FakeSpeechTask>(recognition);
}

void FakeSpeechRecognition::requestAuthorization(std::function<void(SpeechAuthorization)> answer) {
  answer(authorization);
}

std::unique_ptr<SpeechRecognizer> FakeSpeechRecognition::createRecognizer(const std::string& locale) {
  // Noted before the existence check, so failed attempts are listed too.
  recognizerLocales.push_back(locale);
  if (!recognizerExists) return nullptr;
  return std::make_unique<FakeSpeechRecognizer>(*this, recognizerAvailable);
}

void FakeSpeechRecognition::deliver(const std::optional<std::string>& transcription) {
  if (recognitions.empty()) throw std::logic_error("no recognition task");
  // This copy keeps the handler alive while it runs, even if it changes the list of recognitions.
  auto recognition = recognitions.back();
  recognition->handler(transcription);
}

}  // namespace moku::testing

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include "platform/audio_input.h"

namespace moku::linux_desktop {

// The default source of the sound server (PulseAudio, or PipeWire's pulse server), read as
// float32 at the source's own rate and channel count on libpulse's threaded main loop,
// which is the audio thread. Everything that talks to the server runs there, step after
// step as its answers come; the caller's thread only takes the loop's lock for a moment.
// Each engine has its own connection, so a capture after the server came back works again.
class PulseAudioEngine : public AudioEngine {
 public:
  PulseAudioEngine();
  ~PulseAudioEngine() override;
  PulseAudioEngine(const PulseAudioEngine&) = delete;
  PulseAudioEngine& operator=(const PulseAudioEngine&) = delete;

  void queryInputFormat(std::function<void(std::optional<AudioFormat>)> answer) override;
  void installTap(std::uint32_t bufferSize, AudioTap tap) override;
  void removeTap() override;
  void start(std::function<void(bool started)> started, std::function<void()> lost) override;
  bool isRunning() const override { return running_; }
  void stop() override;

 private:
  class Lock;
  // On the loop's thread, with its lock held.
  void onLoop(void (PulseAudioEngine::*step)());
  void connect();
  void contextChanged();
  void askServer();
  void askSource(const char* name);
  void openStream();
  void streamChanged();
  void armDeadline();
  void disarmDeadline();
  void deadlinePassed();
  void answerFormat(std::optional<AudioFormat> format);
  void answerStart(bool started);
  void dropOperation();
  void disconnectStream();
  void inputGone();
  void read(std::size_t bytes);
  void deliver(const float* interleaved, std::size_t frames);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_operation* operation_ = nullptr;
  pa_time_event* deadline_ = nullptr;
  pa_defer_event* pending_ = nullptr;
  void (PulseAudioEngine::*pendingStep_)() = nullptr;

  // The questions asked and not yet answered.
  std::function<void(std::optional<AudioFormat>)> formatAnswer_;
  std::function<void(bool)> startAnswer_;

  bool haveSource_ = false;
  std::string sourceName_;
  bool sourceFound_ = false;
  pa_sample_spec sourceFormat_{};
  pa_channel_map sourceMap_{};

  // Touched under the loop's lock only.
  AudioTap tap_;
  std::uint32_t bufferFrames_ = 1024;
  std::vector<float> samples_;  // channel after channel, bufferFrames_ each
  std::vector<const float*> channelPointers_;
  std::uint32_t filled_ = 0;
  std::function<void()> lost_;
  std::atomic<bool> running_{false};
};

class PulseAudioInput : public AudioInput {
 public:
  // The sound server asks the user nothing.
  void requestAccess(std::function<void(bool granted)> answer) override { answer(true); }
  std::unique_ptr<AudioEngine> createEngine() override { return std::make_unique<PulseAudioEngine>(); }
};

}  // namespace moku::linux_desktop

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include "platform/audio_input.h"

namespace moku::linux_desktop {

// The default source of the sound server (PulseAudio, or PipeWire's pulse server), read as
// float32 at the source's own rate and channel count on libpulse's threaded main loop,
// which is the audio thread. Each engine has its own connection, so a capture after the
// server came back works again.
class PulseAudioEngine : public AudioEngine {
 public:
  PulseAudioEngine();
  ~PulseAudioEngine() override;
  PulseAudioEngine(const PulseAudioEngine&) = delete;
  PulseAudioEngine& operator=(const PulseAudioEngine&) = delete;

  std::optional<AudioFormat> inputFormat() override;
  void installTap(std::uint32_t bufferSize, AudioTap tap) override;
  void removeTap() override;
  bool start(std::function<void()> lost) override;
  bool isRunning() const override { return running_; }
  void stop() override;

 private:
  class Lock;
  bool connect();
  bool wait(const std::function<bool()>& done);
  bool contextUsable() const;
  void disconnectStream();
  void inputGone();
  void read(std::size_t bytes);
  void deliver(const float* interleaved, std::size_t frames);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool timedOut_ = false;

  bool haveSource_ = false;
  std::string sourceName_;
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

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace moku {

// The sample rate and channel count the default input delivers in.
struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
};

// One buffer of the input, non-interleaved 32-bit float samples: channel c's frames start
// at floatChannelData[c]. Valid only during the call that delivers it.
struct AudioBuffer {
  const float* const* floatChannelData = nullptr;  // none: the buffer carries no float samples
  std::uint32_t channelCount = 0;
  std::uint32_t frameLength = 0;
};

// Runs on the audio thread for each buffer; it must not block for long.
using AudioTap = std::function<void(const AudioBuffer&)>;

// One capture from the default input. Made per capture and dropped afterwards. The sound
// server is asked on a thread of its own: its answers come back through callbacks, on any
// thread, possibly inside the call that asked; none comes once the engine is dropped. A
// server that accepts and never answers is given up after a while, never waited for.
class AudioEngine {
 public:
  virtual ~AudioEngine() = default;

  // The format of the default input; none when there is no input at all or the server did
  // not answer. A format with a rate of 0 or no channels is passed on as it is. Once.
  virtual void queryInputFormat(std::function<void(std::optional<AudioFormat>)> answer) = 0;

  // The tap receives buffers of `bufferSize` frames in the input's own format while the
  // engine runs. One tap at a time; installing replaces the previous one.
  virtual void installTap(std::uint32_t bufferSize, AudioTap tap) = 0;
  // No tap call runs once this returns.
  virtual void removeTap() = 0;

  // Starts delivering, after the format was answered; `started` tells once whether the
  // input started. `lost` runs once when the input goes away while running (the sound
  // server quit, the device vanished); the engine is then no longer running.
  virtual void start(std::function<void(bool started)> started, std::function<void()> lost) = 0;
  virtual bool isRunning() const = 0;
  // No tap call runs once this returns.
  virtual void stop() = 0;
};

// The microphone: permission to use it, and captures from it.
class AudioInput {
 public:
  virtual ~AudioInput() = default;

  // Asks the user, when the desktop asks at all; the answer comes once, on any thread,
  // possibly inside this call.
  virtual void requestAccess(std::function<void(bool granted)> answer) = 0;

  virtual std::unique_ptr<AudioEngine> createEngine() = 0;
};

}  // namespace moku

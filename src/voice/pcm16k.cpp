/*
 * Turns the input's float samples into the 16-bit recording and keeps it. Appending computes the
 * reduced length, grows the buffer by that much and converts straight into the new room, all under
 * the lock that copying also takes.
 */
#include "voice/pcm16k.h"

#include <cmath>

namespace moku {

float peakLevel(const float* samples, std::uint32_t frames) {
  float peak = 0.0f;
  for (std::uint32_t i = 0; i < frames; ++i) {
    // A NaN fails the comparison below and so never becomes the peak.
    const float v = std::fabs(samples[i]);
    if (v > peak) peak = v;
  }
  return peak;
}

std::uint32_t reducedLength(std::uint32_t frames, double ratio) {
  // 480 frames at 48 kHz have ratio 3 and give 160 samples. The ratio must be above zero.
  return static_cast<std::uint32_t>(static_cast<double>(frames) / ratio);
}

void reduceTo16k(const float* samples, std::uint32_t frames, double ratio, char* out) {
  const std::uint32_t m = reducedLength(frames, ratio);
  for (std::uint32_t j = 0; j < m; ++j) {
    // At 44.1 kHz the ratio is 2.75625, so sample 100 comes from frame 275.
    auto k = static_cast<std::uint64_t>(static_cast<double>(j) * ratio);
    if (k >= frames) k = frames - 1;
    // fmin/fmax also turn a NaN sample into a bound instead of an undefined conversion.
    float x = std::fmin(samples[k], 1.0f);
    x = std::fmax(x, -1.0f);
    // 1.0 gives 32767 and -1.0 gives -32767; -32768 does not occur.
    const auto s = static_cast<std::int16_t>(static_cast<double>(x) * 32767.0);
    // Unsigned, the shift is well defined for negative samples too; the low byte goes first.
    const auto u = static_cast<std::uint16_t>(s);
    out[2 * j] = static_cast<char>(u & 0xff);
    out[2 * j + 1] = static_cast<char>(u >> 8);
  }
}

void PcmRecording::clear(std::size_t capacity) {
  std::lock_guard lock(mutex_);
  bytes_.clear();
  bytes_.reserve(capacity);
}

void PcmRecording::appendReduced(const float* samples, std::uint32_t frames, double ratio) {
  const std::uint32_t m = reducedLength(frames, ratio);
  // A buffer shorter than one output step, such as 2 frames at ratio 3, adds nothing.
  if (m == 0) return;
  std::lock_guard lock(mutex_);
  const std::size_t at = bytes_.size();
  bytes_.resize(at + 2 * static_cast<std::size_t>(m));
  reduceTo16k(samples, frames, ratio, bytes_.data() + at);
}

std::string PcmRecording::copy() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t PcmRecording::size() const {
  std::lock_guard lock(mutex_);
  return bytes_.size();
}

}  // namespace moku

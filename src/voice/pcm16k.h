#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// The recording kept for the transcription: 16 kHz mono signed 16-bit little-endian PCM,
// picked from the input's first channel.
namespace moku {

inline constexpr double kRecordingRate = 16000.0;
inline constexpr std::size_t kRecordingBytesPerSecond = 32000;

// The largest absolute value among the samples, starting from 0.
float peakLevel(const float* samples, std::uint32_t frames);

// How many 16 kHz samples `frames` input frames give when the input rate is `ratio` times
// 16 kHz; the fractional rest is dropped.
std::uint32_t reducedLength(std::uint32_t frames, double ratio);

// Writes `reducedLength(frames, ratio)` samples (two bytes each) to `out`: sample j is the
// input frame j × ratio (truncated, at most the last frame), clamped to [-1, 1] and scaled
// by 32767 toward zero. No filter, no interpolation: speech recognisers cope, and this runs
// on the audio thread.
void reduceTo16k(const float* samples, std::uint32_t frames, double ratio, char* out);

// The growing recording, shared by the audio thread (appending) and the main thread
// (clearing and copying); its lock is the only one the two take.
class PcmRecording {
 public:
  // Empties it, keeping room for `capacity` bytes so appends allocate nothing.
  void clear(std::size_t capacity);
  void appendReduced(const float* samples, std::uint32_t frames, double ratio);
  std::string copy() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

}  // namespace moku

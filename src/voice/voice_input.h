#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/audio_input.h"
#include "platform/main_queue.h"
#include "platform/speech_recognition.h"
#include "voice/pcm16k.h"

namespace moku {

class AppDelegate;

// Voice input: one capture at a time that shows the live caption (when the desktop has a
// Mandarin recognizer the user allowed), records 16 kHz audio, reports the level ten times
// a second, ends by itself on silence, and then has the transcription service turn the
// recording into the final text. Late callbacks of an older session compare their session
// number and do nothing.
class VoiceInput {
 public:
  explicit VoiceInput(AppDelegate& app) : app_(app) {}

  static constexpr std::chrono::milliseconds kMeterInterval{100};
  static constexpr std::uint32_t kTapBufferFrames = 1024;
  static constexpr double kTickSecs = 0.1;
  static constexpr float kSpeechPeak = 0.015f;    // a tick louder than this is speech
  static constexpr float kLevelGain = 6.5f;       // peak to display level
  static constexpr double kSilenceStopSecs = 1.7;  // after speech
  static constexpr double kNoSpeechStopSecs = 12.0;
  static constexpr double kMaximumSecs = 30.0;
  static constexpr double kContentSecs = 0.4;     // a silent capture this long is still sent
  static constexpr const char* kCaptionLocale = "zh-CN";

  void startNativeVoiceInput(const std::string& apiKey);
  void stopNativeVoiceInputAndCancel(bool cancel);
  void beginHybridVoiceCapture(bool liveCaption, std::uint64_t sessionId);
  void cleanupVoiceCapture();
  // Callable from any thread; the page call always goes through the main queue, in order.
  void emitVoiceEvent(std::string_view kind, std::string_view text);
  void transcribePcm(std::string pcm, std::string fallbackText, std::string apiKey, std::uint64_t sessionId);

  // The continuations, each given the session it was created under.
  void tapBuffer(const AudioBuffer& buffer, std::uint64_t sessionId, double ratio, SpeechAudioRequest* request);
  void captionResult(const std::optional<std::string>& transcription, std::uint64_t sessionId);
  void meterTick(std::uint64_t sessionId);
  void inputLost(std::uint64_t sessionId);
  // The sound server's answers while the capture starts, each for the engine that asked.
  void inputFormatAnswered(const std::optional<AudioFormat>& format, bool liveCaption, std::uint64_t sessionId,
                           AudioEngine* engine);
  void captureStarted(bool started, std::uint64_t sessionId, AudioEngine* engine);

  bool isCurrent(std::uint64_t sessionId) const { return voiceActive && voiceSessionId == sessionId; }
  bool isStarting(std::uint64_t sessionId, const AudioEngine* engine) const;

  // Read by the audio thread and the network thread as well.
  std::atomic<std::uint64_t> voiceSessionId{0};
  std::atomic<bool> voiceActive{false};
  std::atomic<float> voicePeakLevel{0.0f};
  PcmRecording voicePcm16k;
  // Main thread only.
  bool voiceStarting = false;  // the engine was made and the sound server not yet answered
  bool voiceHasSpoken = false;
  double voiceSilenceSecs = 0;
  double voiceTotalSecs = 0;
  std::string latestVoiceText;
  std::string voiceApiKey;
  std::unique_ptr<AudioEngine> voiceEngine;
  std::unique_ptr<SpeechRecognizer> speechRecognizer;
  std::shared_ptr<SpeechAudioRequest> speechReq;
  std::unique_ptr<SpeechRecognitionTask> speechTask;
  std::unique_ptr<Timer> voiceMeterTimer;

 private:
  AppDelegate& app_;
};

// The kinds of voice event.
namespace voice_event {
inline constexpr std::string_view Started = "started";
inline constexpr std::string_view Partial = "partial";
inline constexpr std::string_view Recognizing = "recognizing";
inline constexpr std::string_view Final = "final";
inline constexpr std::string_view Cancelled = "cancelled";
inline constexpr std::string_view Error = "error";
}  // namespace voice_event

// What the page shows when a capture cannot start or go on.
namespace voice_text {
inline constexpr std::string_view MicrophoneRefused = "请先在「系统设置 → 隐私与安全性 → 麦克风」中允许Moku使用麦克风～";
inline constexpr std::string_view NoDevice = "未检测到可用的麦克风设备～";
inline constexpr std::string_view StartFailed = "麦克风启动失败，请检查系统音频输入设置～";
}  // namespace voice_text

}  // namespace moku

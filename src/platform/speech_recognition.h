#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_input.h"

namespace moku {

// What the user allowed for speech recognition.
enum class SpeechAuthorization { NotDetermined = 0, Denied = 1, Restricted = 2, Authorized = 3 };

// The audio that a recognition listens to.
class SpeechAudioRequest {
 public:
  virtual ~SpeechAudioRequest() = default;
  // Running results while the audio still comes, rather than one at the end.
  virtual void setShouldReportPartialResults(bool report) = 0;
  // On the audio thread, with each buffer unchanged.
  virtual void append(const AudioBuffer& buffer) = 0;
  virtual void endAudio() = 0;
};

class SpeechRecognitionTask {
 public:
  virtual ~SpeechRecognitionTask() = default;
  // No result is delivered once this returns.
  virtual void cancel() = 0;
};

// Delivered on the main thread: the best transcription so far as formatted text, or none
// when the recognizer reported only an error.
using SpeechResultHandler = std::function<void(const std::optional<std::string>& transcription)>;

// A recognizer for one language.
class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  virtual bool isAvailable() const = 0;
  virtual std::shared_ptr<SpeechAudioRequest> createRequest() = 0;
  virtual std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioRequest> request,
                                                                 SpeechResultHandler handler) = 0;
};

// The desktop's speech recognition.
class SpeechRecognition {
 public:
  virtual ~SpeechRecognition() = default;
  // The answer comes once, on any thread, possibly inside this call.
  virtual void requestAuthorization(std::function<void(SpeechAuthorization)> answer) = 0;
  // A recognizer for the locale (e.g. "zh-CN"); none when the desktop has none for it.
  virtual std::unique_ptr<SpeechRecognizer> createRecognizer(const std::string& locale) = 0;
};

}  // namespace moku

#pragma once

#include "platform/speech_recognition.h"

namespace moku::linux_desktop {

// No Mandarin recognizer ships with this desktop: recognition is never authorized and no
// recognizer exists, so captures run without live captions.
class NoSpeechRecognition : public SpeechRecognition {
 public:
  void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override {
    answer(SpeechAuthorization::Restricted);
  }
  std::unique_ptr<SpeechRecognizer> createRecognizer(const std::string&) override { return nullptr; }
};

}  // namespace moku::linux_desktop

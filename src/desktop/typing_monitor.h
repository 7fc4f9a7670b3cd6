#pragma once

#include <chrono>
#include <memory>

#include "platform/main_queue.h"

namespace moku {

class AppDelegate;

// Tells the page that the user typed somewhere, at most once a tick; never which key.
class TypingMonitor {
 public:
  explicit TypingMonitor(AppDelegate& app) : app_(app) {}

  static constexpr std::chrono::milliseconds kInterval{200};

  // Once, at launch. The timer holds the controller weakly and is never stopped.
  void startGlobalTypingMonitor();
  void sample();

  std::unique_ptr<Timer> typingTimer;
  double lastKeySecs = 0;  // seconds since the last key press, as the previous sample saw it

 private:
  AppDelegate& app_;
};

// A key was pressed since the previous sample: the time since the last press is recent and
// shorter than the previous sample's.
bool isNewKeyPress(double secondsSinceKey, double previousSecondsSinceKey);

}  // namespace moku

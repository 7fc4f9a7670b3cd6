#include "platform/linux/layer_keyboard.h"

namespace moku::linux_desktop {

KeyboardHold keyboardHoldFor(bool swaySession) { return swaySession ? KeyboardHold::Exclusive : KeyboardHold::OnDemand; }

KeyboardMode LayerKeyboard::asked() {
  if (has_ && mode_ != KeyboardMode::None) return mode_;
  mode_ = KeyboardMode::Exclusive;
  waiting_ = true;
  return mode_;
}

KeyboardMode LayerKeyboard::arrived() {
  has_ = true;
  // Once let go, a keyboard that comes back is the compositor's own shuffle, not the page's wish.
  if (mode_ == KeyboardMode::None) return mode_;
  waiting_ = false;
  mode_ = hold_ == KeyboardHold::Exclusive ? KeyboardMode::Exclusive : KeyboardMode::OnDemand;
  return mode_;
}

KeyboardMode LayerKeyboard::left() {
  has_ = false;
  waiting_ = false;
  mode_ = KeyboardMode::None;
  return mode_;
}

KeyboardMode LayerKeyboard::waitEnded() {
  if (!waiting_) return mode_;
  waiting_ = false;
  if (mode_ == KeyboardMode::Exclusive) mode_ = KeyboardMode::OnDemand;
  return mode_;
}

}  // namespace moku::linux_desktop

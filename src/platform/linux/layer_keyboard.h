#pragma once

#include <chrono>

namespace moku::linux_desktop {

// The keyboard of the pet's layer surface. It takes none until the page asks; then it asks
// the compositor exclusively, the one way in which every compositor hands it over at once
// (KWin gives an on-demand surface the keyboard only on a click), and it lets go as soon as
// the keyboard goes to another window: the user turned there.
//
// How the keyboard is held once it arrived depends on the compositor. On demand lets the user
// turn away by a click anywhere. sway from 1.9 (to 1.11 at least) takes the keyboard back from
// an on-demand surface whenever it arranges the output's layer surfaces again, and a change of
// the surface's own mode is one such time, so there the keyboard goes back to the window it
// came from a moment after it arrived. An exclusive surface keeps it there. sway still moves
// the keyboard to the window the user turns to and at once back to the exclusive surface; the
// surface sees it leave and lets go, and sway then leaves it with that window. A compositor
// that keeps the keyboard in an exclusive surface for good would lock the user in, so holding
// exclusively is for sway alone (where it behaves the same from 1.7 on).

enum class KeyboardMode { None, Exclusive, OnDemand };

enum class KeyboardHold {
  OnDemand,   // once the keyboard arrived
  Exclusive,  // for as long as the surface has it
};

KeyboardHold keyboardHoldFor(bool swaySession);

class LayerKeyboard {
 public:
  // How long the compositor has to hand the keyboard over. Past that the surface asks on
  // demand only (a click on the pet gives it the keyboard): an exclusive request that was
  // not granted is no request to leave standing.
  static constexpr std::chrono::milliseconds kHandOverWait{500};

  explicit LayerKeyboard(KeyboardHold hold) : hold_(hold) {}

  KeyboardMode mode() const { return mode_; }
  // Whether the hand-over is awaited: waitEnded() is due kHandOverWait after the asking.
  bool waiting() const { return waiting_; }

  // Each event answers the mode the surface is to have from now on.
  KeyboardMode asked();      // the page asked for the keyboard
  KeyboardMode arrived();    // the surface got the keyboard
  KeyboardMode left();       // the keyboard went elsewhere
  KeyboardMode waitEnded();  // kHandOverWait passed since the asking

 private:
  const KeyboardHold hold_;
  KeyboardMode mode_ = KeyboardMode::None;
  bool waiting_ = false;
  bool has_ = false;
};

}  // namespace moku::linux_desktop

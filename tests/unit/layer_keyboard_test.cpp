/*
 * Drives a LayerKeyboard by hand through the events of a compositor and a page, and compares the
 * mode it wants after each with a written string. A helper turns a string of event letters into
 * one of mode letters, so a whole history fits in a table row and runs under both kinds of hold.
 * The other tests follow the wait for the keyboard through the same calls and check which hold
 * sway gets.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/layer_keyboard.h"

namespace moku::linux_desktop {
namespace {

// What the compositor and the page do, one letter each: a (the page asks), i (the keyboard
// arrives), o (it goes elsewhere), w (the wait for it ends). Answers the mode after each
// event: n (none), x (exclusive), d (on demand).
std::string modes(KeyboardHold hold, const std::string& events) {
  LayerKeyboard keyboard(hold);
  std::string seen;
  for (char event : events) {
    KeyboardMode mode{};
    switch (event) {
      case 'a': mode = keyboard.asked(); break;
      case 'i': mode = keyboard.arrived(); break;
      case 'o': mode = keyboard.left(); break;
      case 'w': mode = keyboard.waitEnded(); break;
      default: ADD_FAILURE() << "no event " << event;
    }
    // The mode a call returns and the one read afterwards must agree, after each event.
    EXPECT_EQ(mode, keyboard.mode()) << events;
    seen += mode == KeyboardMode::None ? 'n' : mode == KeyboardMode::Exclusive ? 'x' : 'd';
  }
  return seen;
}

TEST(LayerKeyboard, TheKeyboardTheSurfaceWantsThroughEachTurn) {
  struct Case {
    const char* what;
    const char* events;
    const char* exclusiveHold;  // sway
    const char* onDemandHold;   // every other compositor
  };
  // Each letter of a result belongs to the event at the same place. In "awi" with an exclusive
  // hold, asking gives x, the ended wait relaxes it to d, and the late arrival makes it x again.
  // In "aow" the loss already dropped the request, so the end of the wait leaves n.
  const Case cases[] = {
      {"asked, handed over, then the user turns to another window", "aio", "xxn", "xdn"},
      {"sway's shuffle as the user turns away: gone, back at once, then gone for good", "aioio", "xxnnn", "xdnnn"},
      {"asked again while it has the keyboard: nothing changes", "aia", "xxx", "xdd"},
      {"not handed over in time: a click on the pet gives it later", "awi", "xdx", "xdd"},
      {"the wait ends after the keyboard arrived: nothing changes", "aiw", "xxx", "xdd"},
      {"asked again after letting go", "aioa", "xxnx", "xdnx"},
      {"asked again after the wait ended", "awa", "xdx", "xdx"},
      {"the keyboard never asked for stays unwanted", "io", "nn", "nn"},
      {"lost before it was handed over", "aow", "xnn", "xnn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modes(KeyboardHold::Exclusive, c.events), c.exclusiveHold) << c.what;
    EXPECT_EQ(modes(KeyboardHold::OnDemand, c.events), c.onDemandHold) << c.what;
  }
}

TEST(LayerKeyboard, TheWaitIsDueOnlyWhileTheKeyboardIsAwaited) {
  LayerKeyboard keyboard(KeyboardHold::Exclusive);
  EXPECT_FALSE(keyboard.waiting());
  keyboard.asked();
  EXPECT_TRUE(keyboard.waiting());
  keyboard.arrived();
  EXPECT_FALSE(keyboard.waiting());
  keyboard.left();
  keyboard.asked();
  EXPECT_TRUE(keyboard.waiting());
  // Lost before it arrived: this ends the wait too, without arrived() or waitEnded().
  keyboard.left();
  EXPECT_FALSE(keyboard.waiting());
  keyboard.asked();
  keyboard.waitEnded();
  EXPECT_FALSE(keyboard.waiting());
}

TEST(LayerKeyboard, OnlySwayHoldsTheKeyboardExclusively) {
  EXPECT_EQ(keyboardHoldFor(true), KeyboardHold::Exclusive);
  EXPECT_EQ(keyboardHoldFor(false), KeyboardHold::OnDemand);
}

}  // namespace
}  // namespace moku::linux_desktop

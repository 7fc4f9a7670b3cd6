#pragma once

#include <cstdint>

#include "platform/geometry.h"

namespace moku {

// Bits of PointerState::pressedButtons: bit n is mouse button n held now.
namespace mouse_button {
inline constexpr std::uint32_t Left = 1u << 0;
inline constexpr std::uint32_t Right = 1u << 1;
inline constexpr std::uint32_t Middle = 1u << 2;
}  // namespace mouse_button

struct PointerState {
  Point location;                   // global coordinates, points
  std::uint32_t pressedButtons = 0;  // 0 when no button is held
  friend bool operator==(const PointerState&, const PointerState&) = default;
};

// The mouse pointer, wherever it is on the desktop.
class Pointer {
 public:
  virtual ~Pointer() = default;
  // Position and buttons read together, now: the hit-test tick runs 12.5 times a second,
  // so both come from one query.
  virtual PointerState state() const = 0;
  // false where the desktop tells a program of the pointer only while it is over one of
  // the program's own windows (Wayland sessions): the answer of state() is then where the
  // pointer last was over the pet's window, and the window's input region has to follow
  // the pet instead of the pointer.
  virtual bool knowsGlobalLocation() const { return true; }
};

}  // namespace moku

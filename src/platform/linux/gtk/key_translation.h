#pragma once

#include <cstdint>
#include <string>

#include <gdk/gdk.h>

namespace moku::linux_desktop {

struct KeyEquivalent {
  std::uint32_t modifierFlags = 0;  // in the roles of platform/pet_web_view.h
  std::string characters;           // UTF-8, empty for keys that type nothing
};

// Control plays the role of Command, Alt of Option and Super of Control. Num Lock is a
// state, not a modifier the user holds, and is left out.
KeyEquivalent translateKey(guint state, guint keyval);

}  // namespace moku::linux_desktop

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pet_web_view.h"

namespace moku {

// The editing action a key press stands for: Command with v, c, x, a or z, or Command and
// Shift with z. Any other modifier (Option, Control, Caps Lock, ...) chooses nothing.
std::optional<EditAction> editActionForKeyEquivalent(std::uint32_t modifierFlags, std::string_view key);

// For each context-menu item, whether it stays: only Cut, Copy, Paste and Select All do.
std::vector<bool> editingItemsToKeep(const std::vector<EditAction>& items);

}  // namespace moku

/*
 * Maps a key press to an editing action and picks which context-menu items stay; both functions
 * are pure and share no state.
 */
#include "app/editing_shortcuts.h"

#include <cctype>

namespace moku {

std::optional<EditAction> editActionForKeyEquivalent(std::uint32_t modifierFlags, std::string_view key) {
  const auto flags = modifierFlags & modifier::DeviceIndependentMask;
  // Turns away an empty key, which makes key[0] valid below, and a character of several bytes.
  if (key.size() != 1) return std::nullopt;
  // tolower is undefined for negative values, hence the cast. Lowercasing lets 'Z' typed with
  // Shift match 'z'.
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  if (flags == modifier::Command) {
    switch (lower) {
      case 'v': return EditAction::Paste;
      case 'c': return EditAction::Copy;
      case 'x': return EditAction::Cut;
      case 'a': return EditAction::SelectAll;
      case 'z': return EditAction::Undo;
      default: return std::nullopt;
    }
  }
  if (flags == (modifier::Command | modifier::Shift) && lower == 'z') return EditAction::Redo;
  return std::nullopt;
}

// Flags match items by index; Undo and Redo get false.
std::vector<bool> editingItemsToKeep(const std::vector<EditAction>& items) {
  std::vector<bool> keep;
  keep.reserve(items.size());
  for (auto action : items) {
    keep.push_back(action == EditAction::Cut || action == EditAction::Copy || action == EditAction::Paste ||
                   action == EditAction::SelectAll);
  }
  return keep;
}

}  // namespace moku

/*
 * Checks two functions behind the editing commands. One turns modifier flags and a key string into
 * an edit action or nothing, and the other turns a list of menu item actions into a keep-or-drop
 * flag for each item. Both are called directly with plain values, so no fixture or fake is
 * involved.
 */
#include <optional>

#include <gtest/gtest.h>

#include "app/editing_shortcuts.h"

namespace moku {
namespace {

using namespace modifier;

struct ShortcutCase {
  std::uint32_t flags;
  const char* key;
  std::optional<EditAction> expected;
};

TEST(EditingShortcuts, Table) {
  // Shift is the only extra modifier that a row accepts, and only with z, where it turns Undo into
  // Redo.
  const ShortcutCase cases[] = {
      {Command, "v", EditAction::Paste},
      {Command, "c", EditAction::Copy},
      {Command, "x", EditAction::Cut},
      {Command, "a", EditAction::SelectAll},
      {Command, "z", EditAction::Undo},
      {Command | Shift, "z", EditAction::Redo},
      {Command | Shift, "Z", EditAction::Redo},
      {Command, "V", EditAction::Paste},  // upper case without Shift still matches
      {Command | 0x1234, "c", EditAction::Copy},  // device-dependent bits are masked away
      {Command | Shift, "v", std::nullopt},
      {Command | Option, "c", std::nullopt},
      {Command | CapsLock, "v", std::nullopt},
      {Command | Control, "v", std::nullopt},
      {Command | NumericPad, "v", std::nullopt},
      {Command | Function, "v", std::nullopt},
      {Command, "q", std::nullopt},
      {Command, "", std::nullopt},
      {Command, "vv", std::nullopt},
      {0, "v", std::nullopt},
      {Shift, "z", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editActionForKeyEquivalent(c.flags, c.key), c.expected) << std::hex << c.flags << " " << c.key;
  }
}

TEST(ContextMenuFilter, KeepsOnlyTheEditingItemsInOrder) {
  using A = EditAction;
  EXPECT_EQ(editingItemsToKeep({}), std::vector<bool>{});
  EXPECT_EQ(editingItemsToKeep({A::Other, A::Other}), (std::vector<bool>{false, false}));
  EXPECT_EQ(editingItemsToKeep({A::Other, A::Copy, A::Other, A::SelectAll, A::Undo}),
            (std::vector<bool>{false, true, false, true, false}));
  // Redo is a known edit action, yet it is dropped from the menu, just as Undo is above.
  EXPECT_EQ(editingItemsToKeep({A::Cut, A::Copy, A::Paste, A::SelectAll, A::Redo}),
            (std::vector<bool>{true, true, true, true, false}));
}

}  // namespace
}  // namespace moku

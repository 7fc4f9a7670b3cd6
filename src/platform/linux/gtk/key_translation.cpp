/*
 * Turns a GDK key event's state and keyval into the modifier flags and UTF-8 text used for key
 * equivalents.
 */
#include "platform/linux/gtk/key_translation.h"

#include <gdk/gdkkeysyms.h>

#include "platform/pet_web_view.h"

namespace moku::linux_desktop {

KeyEquivalent translateKey(guint state, guint keyval) {
  KeyEquivalent key;
  if (state & GDK_CONTROL_MASK) key.modifierFlags |= modifier::Command;
  if (state & GDK_SHIFT_MASK) key.modifierFlags |= modifier::Shift;
  if (state & GDK_MOD1_MASK) key.modifierFlags |= modifier::Option;
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) key.modifierFlags |= modifier::Control;
  if (state & GDK_LOCK_MASK) key.modifierFlags |= modifier::CapsLock;
  if (keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9) key.modifierFlags |= modifier::NumericPad;
  // Control does not alter the text: Ctrl+A with keyval `a` gives Command and "a". Arrow keys map
  // to 0 and leave it empty.
  if (const gunichar c = gdk_keyval_to_unicode(keyval); c != 0) {
    char utf8[8] = {};
    key.characters.assign(utf8, g_unichar_to_utf8(c, utf8));
  }
  return key;
}

}  // namespace moku::linux_desktop

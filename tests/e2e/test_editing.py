"""Editing shortcuts in the page's text fields, with Control in the role of Command."""
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.helpers import settle
from moku_e2e.pet import install_hit_test


class EditingTest(MokuTestCase):
    def value(self):
        return self.recorder.run_in_page("document.getElementById('text').value")

    def test_cut_paste_select_all_undo_and_redo(self):
        self.start()
        self.pet_window()
        self.x.move_pointer(450, 70)  # over the text field
        settle()
        self.recorder.run_in_page("mokuDesktop.setIgnoreMouse(false); mokuDesktop.focusWindow(); "
                                  "document.getElementById('text').focus(); true")
        settle()
        self.x.run(["xdotool", "type", "--delay", "20", "hello"])
        wait_until(lambda: self.value() == "hello", 10, "the typed text")

        self.x.run(["xdotool", "key", "ctrl+a", "ctrl+x"])
        wait_until(lambda: self.value() == "", 10, "the cut")
        self.x.run(["xdotool", "key", "ctrl+v", "ctrl+v"])
        wait_until(lambda: self.value() == "hellohello", 10, "two pastes")
        self.x.run(["xdotool", "key", "ctrl+z"])
        wait_until(lambda: self.value() == "hello", 10, "the undo")
        self.x.run(["xdotool", "key", "ctrl+shift+z"])
        wait_until(lambda: self.value() == "hellohello", 10, "the redo")

    def test_the_context_menu_holds_the_timers_until_it_closes_by_any_path(self):
        self.start()
        self.pet_window()
        install_hit_test(self.recorder, "true")  # the whole window takes the mouse
        self.recorder.run_in_page("document.getElementById('text').value = 'hello'; "
                                  "window.addEventListener('contextmenu', function () { report('menu', {}); }); true")
        closings = [("Escape", ["key", "Escape"]),
                    ("a click beside it", ["click", "1"]),
                    ("its last item, Select All", ["key", "Up", "Return"])]
        for round, (how, command) in enumerate(closings):
            # Over the text field, then the menu of its editing items.
            field = (450 + round * 5, 70)
            self.x.move_pointer(*field)
            self.recorder.wait_for("hit", lambda d: d == {"x": field[0], "y": field[1]})
            menus = len(self.recorder.events("menu"))
            self.x.click(3)
            wait_until(lambda: len(self.recorder.events("menu")) > menus, 10, "the context menu")
            settle(1)
            # While it is open the pointer moves unasked.
            away = (900, 500 + round * 5)
            self.x.move_pointer(*away)
            settle(1)
            self.assertEqual([e for e in self.recorder.events("hit") if e["data"] == {"x": away[0], "y": away[1]}], [],
                             f"asked while the menu was open ({how})")
            self.x.run(["xdotool", *command])
            self.recorder.wait_for("hit", lambda d: d == {"x": away[0], "y": away[1]})
        # The last menu's item did its work.
        self.assertEqual(self.recorder.run_in_page(
            "var t = document.getElementById('text'); [t.selectionStart, t.selectionEnd]"), [0, 5])


if __name__ == "__main__":
    unittest.main()

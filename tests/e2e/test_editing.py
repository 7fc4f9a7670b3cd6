"""Editing shortcuts in the page's text fields, with Control in the role of Command."""
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.helpers import settle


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


if __name__ == "__main__":
    unittest.main()

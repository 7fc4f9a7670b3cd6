"""What the pet's window shows under sway started headless while its page changes only a
little (a caret, a word, a walking pet): the layer-shell window, and the X11 window through
Xwayland. See moku_e2e.drawing."""
import unittest

from moku_e2e import wayland_wire
from moku_e2e.compositors import SwayKeyboard, start_compositor
from moku_e2e.drawing import DrawingSuite, OnACompositor


class TypingKeyboard(SwayKeyboard):
    """Another virtual keyboard of the seat, that types lower-case letters."""
    # The kernel's codes of the letters on a US keyboard.
    LETTERS = {**dict(zip("qwertyuiop", range(16, 26))), **dict(zip("asdfghjkl", range(30, 39))),
               **dict(zip("zxcvbnm", range(44, 51)))}

    def type(self, text):
        """Presses and releases each letter's key, for the window that has the keyboard."""
        stamp = 0
        for letter in text:
            for state in (1, 0):
                stamp += 40
                # key(time, key, state)
                self._connection.send(self._keyboard, 1, wayland_wire.uint(stamp),
                                      wayland_wire.uint(self.LETTERS[letter]), wayland_wire.uint(state))
                self._connection.roundtrip()


class LayerShellUnderSway(OnACompositor, DrawingSuite, unittest.TestCase):
    width, height = 1280, 800
    origin = (0, 0)  # the layer surface covers the output, which has no panel

    @classmethod
    def _start_desktop(cls):
        cls.desktop = start_compositor("sway", f"{cls.width}x{cls.height}")
        cls.addClassCleanup(cls.desktop.stop)
        cls.keyboard = TypingKeyboard(cls.desktop)
        cls.addClassCleanup(cls.keyboard.close)

    def type_text(self, text):
        self.keyboard.type(text)

    def setUp(self):
        super().setUp()
        # A layer surface is none of sway's windows: an Xwayland window of the pet would be.
        self.assertFalse([v for v in self.desktop.views() if v.get("name") == "Moku"])



class XwaylandUnderSway(LayerShellUnderSway):
    """GDK_BACKEND=x11: the pet's X11 window, as GNOME has it, here through sway's Xwayland."""

    @classmethod
    def moku_env(cls):
        return dict(cls.desktop.env(), GDK_BACKEND="x11")

    def setUp(self):
        DrawingSuite.setUp(self)
        view = [v for v in self.desktop.views() if v.get("name") == "Moku"]
        self.assertEqual(len(view), 1, "no X11 window of the pet")
        rect = view[0]["rect"]
        self.origin = (rect["x"], rect["y"])


if __name__ == "__main__":
    unittest.main()

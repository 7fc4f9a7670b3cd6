"""What the pet's window shows on X11 while its page changes only a little (a caret, a
word, a walking pet), with a compositing manager and without one: see moku_e2e.drawing."""
import subprocess
import unittest

from moku_e2e.app import wait_until
from moku_e2e.desktop import XServer
from moku_e2e.drawing import DrawingSuite
from moku_e2e.processes import stop_process
from moku_e2e.x11 import selection_owner


class X11Drawing(DrawingSuite):
    compositing_manager = None
    width, height = 1280, 800
    origin = (0, 0)  # the pet's window covers the screen: no window manager, no panel

    @classmethod
    def _start_desktop(cls):
        cls.x = XServer(f"{cls.width}x{cls.height}")
        cls.addClassCleanup(cls.x.stop)
        if cls.compositing_manager:
            manager = subprocess.Popen([cls.compositing_manager], env={"PATH": "/usr/bin:/bin", **cls.x.env()},
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cls.addClassCleanup(stop_process, manager)
            wait_until(lambda: selection_owner(cls.x.name, "_NET_WM_CM_S0"), 15, cls.compositing_manager)

    @classmethod
    def moku_env(cls):
        return cls.x.env()

    def screenshot(self, path):
        # The root window: what the compositing manager drew, or the windows themselves.
        self.x.screenshot(path)

    def type_text(self, text):
        self.x.run(["xdotool", "type", "--delay", "80", text])


class WithACompositingManager(X11Drawing, unittest.TestCase):
    compositing_manager = "xcompmgr"


class WithoutACompositingManager(X11Drawing, unittest.TestCase):
    """The window's transparent parts come out black: the pet's own pixels are compared."""


if __name__ == "__main__":
    unittest.main()

"""The pet window under mutter in its X11 mode, compositing, with monitors of its own choosing."""
import unittest

from moku_e2e.window_suite import WindowSuite


class MutterWindowTest(WindowSuite, unittest.TestCase):
    window_manager = "mutter"


if __name__ == "__main__":
    unittest.main()

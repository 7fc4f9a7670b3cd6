"""The pet window on a bare X server: no window manager, no panel, no compositor."""
import unittest

from moku_e2e.window_suite import WindowSuite


class BareWindowTest(WindowSuite, unittest.TestCase):
    window_manager = None


if __name__ == "__main__":
    unittest.main()

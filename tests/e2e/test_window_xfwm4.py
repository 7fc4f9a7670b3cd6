"""The pet window under xfwm4 with its own compositor and focus-stealing prevention on."""
import unittest

from moku_e2e.window_suite import WindowSuite


class Xfwm4WindowTest(WindowSuite, unittest.TestCase):
    window_manager = "xfwm4"


if __name__ == "__main__":
    unittest.main()

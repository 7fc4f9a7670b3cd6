"""The pet window under openbox, which places windows itself and has no compositor."""
import unittest

from moku_e2e.window_suite import WindowSuite


class OpenboxWindowTest(WindowSuite, unittest.TestCase):
    window_manager = "openbox"


if __name__ == "__main__":
    unittest.main()

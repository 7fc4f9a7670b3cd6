"""The pet under kwin started headless: see moku_e2e.wayland_suite."""
import unittest

from moku_e2e.wayland_suite import WaylandSuite


class PetUnderKwin(WaylandSuite, unittest.TestCase):
    compositor = "kwin"


if __name__ == "__main__":
    unittest.main()

"""The pet under sway started headless: see moku_e2e.wayland_suite."""
import unittest

from moku_e2e.wayland_suite import WaylandOutputsSuite, WaylandSuite


class PetUnderSway(WaylandSuite, unittest.TestCase):
    compositor = "sway"


class PetUnderSwayWithTwoOutputs(WaylandOutputsSuite, unittest.TestCase):
    compositor = "sway"


if __name__ == "__main__":
    unittest.main()

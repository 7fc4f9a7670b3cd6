"""The pet under kwin started headless: see moku_e2e.wayland_suite."""
import unittest

from moku_e2e.wayland_suite import WaylandOutputsSuite, WaylandSuite


class PetUnderKwin(WaylandSuite, unittest.TestCase):
    compositor = "kwin"


class PetUnderKwinWithTwoOutputs(WaylandOutputsSuite, unittest.TestCase):
    compositor = "kwin"
    outputs = ("1280x800", "1280x800")  # KWin's virtual outputs share one size


if __name__ == "__main__":
    unittest.main()

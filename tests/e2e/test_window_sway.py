"""The pet under sway started headless: see moku_e2e.wayland_suite."""
import unittest

from moku_e2e.wayland_suite import WaylandSuite


class PetUnderSway(WaylandSuite, unittest.TestCase):
    compositor = "sway"
    not_yet = {"x11": "a click beside the pet reaches no window when an X11 window lies beneath the layer surface "
                      "(it does without the pet)"}


if __name__ == "__main__":
    unittest.main()

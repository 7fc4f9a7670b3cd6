"""The pet under mutter's Wayland session started headless (GNOME without its shell): the pet
stays an X11 window on Xwayland there, see moku_e2e.wayland_suite."""
import unittest

from moku_e2e.wayland_suite import WaylandSuite


class PetUnderMutterWayland(WaylandSuite, unittest.TestCase):
    compositor = "mutter"


if __name__ == "__main__":
    unittest.main()

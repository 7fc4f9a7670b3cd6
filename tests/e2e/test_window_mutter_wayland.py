"""The pet under mutter's Wayland session started headless (GNOME without its shell): the pet
stays an X11 window on Xwayland there, see moku_e2e.wayland_suite."""
import unittest

from moku_e2e.wayland_suite import WaylandSuite


class PetUnderMutterWayland(WaylandSuite, unittest.TestCase):
    compositor = "mutter"
    not_yet = {"native": "the first click on the pet after the pointer came from the native window is lost "
                         "(later ones reach the page)",
               "drag": "after the drag, the place the pet left keeps taking clicks",
               "points": "with a page that answers only points, a click beside the pet did not reach the "
                         "native window beneath within the wait (seen on a clean checkout)"}


if __name__ == "__main__":
    unittest.main()

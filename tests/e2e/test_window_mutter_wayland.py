"""The pet under mutter's Wayland session started headless (GNOME without its shell): the pet
stays an X11 window on Xwayland there, see moku_e2e.wayland_suite."""
import unittest

from moku_e2e.wayland_suite import WaylandSuite


class PetUnderMutterWayland(WaylandSuite, unittest.TestCase):
    compositor = "mutter"
    # mutter 43 applies an Xwayland window's input shape only with the window's next frame
    # after a change, and gives the whole window back with every other frame.
    not_yet = {"native": "a click beside the pet often reaches no window, and at times a click on the pet reaches "
                         "the native window beneath",
               "drag": "after the drag, the place the pet left can keep taking clicks",
               "points": "as for the native window: a click beside the pet often reaches no window",
               "keyboard_back": "the clicks beside the pet that give the window beneath the keyboard (before "
                                "and after the page's request) often reach no window"}


if __name__ == "__main__":
    unittest.main()

"""The pet under GNOME Shell started headless, without Moku's extension: the pet is an X11
window on Xwayland, and its input shape is kept in force by frames of its own (and, before
GNOME 45, by alternating the shape before every frame). See moku_e2e.wayland_suite and
moku_e2e.click_series."""
import unittest

from moku_e2e.click_series import ClickSeries
from moku_e2e.wayland_suite import WaylandOutputsSuite, WaylandSuite


class PetUnderGnomeShell(WaylandSuite, ClickSeries, unittest.TestCase):
    compositor = "gnome-shell"

    def test_clicks_beside_the_pet_reach_the_native_window_beneath_still_and_while_the_page_draws(self):
        self.check_click_series(self.typing)

    def test_clicks_beside_the_pet_reach_an_x11_window_beneath_still_and_while_the_page_draws(self):
        x11 = self.catcher("x11", "x11-beneath", self.addCleanup)
        self.raise_window(x11, "x11-beneath")
        self.check_click_series(x11)

    def test_the_pet_reads_the_shell_version_and_keeps_its_input_shape_accordingly(self):
        major = self.desktop.version[0]
        said = f"Xwayland under mutter (GNOME Shell {major}): the input shape is followed by a frame"
        said += " and alternates before every frame" if major < 45 else ""
        self.assertIn(said + "\n", self.moku.log())


class PetDraggedToTheOtherMonitorUnderGnomeShell(WaylandOutputsSuite, unittest.TestCase):
    compositor = "gnome-shell"

    def pointer_may_need_to_cross_in_after_the_drag(self):
        # mutter 48 on a busy machine (2 of 3 runs on 2 cores) keeps the pointer's focus where
        # the drag let go while the pet's X11 window moved onto the other monitor beneath it:
        # Xwayland hears no motion until the pointer leaves that window and comes back.
        return self.desktop.version[0] >= 45


if __name__ == "__main__":
    unittest.main()

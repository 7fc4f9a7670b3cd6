"""The pet follows the user across monitors: dragged over the edge, or sent on by the tray's
switch-screen item."""
import time
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.helpers import settle
from moku_e2e.pet import SQUARE, install_hit_test
from moku_e2e.shape import takes_clicks

LEFT = (0, 0, 1280, 800)
RIGHT = (1280, 0, 1440, 900)
THIRD = (2720, 0, 1024, 768)


class DragFollowTest(MokuTestCase):
    monitors = ("1280x800", "1440x900")

    def setUp(self):
        super().setUp()
        self.x.move_pointer(5, 5)
        self.addCleanup(lambda: self.x.run(["xdotool", "mouseup", "1"], check=False))

    def press_on_the_pet(self, window, at):
        install_hit_test(self.recorder, SQUARE)
        self.x.move_pointer(*at)
        wait_until(lambda: takes_clicks(self.x.name, window), 10, "the window to take clicks on the pet")
        self.x.run(["xdotool", "mousedown", "1"])
        self.recorder.wait_for("mousedown")

    def test_dragging_the_pet_over_the_edge_moves_it_to_the_other_monitor(self):
        self.start()
        window = self.pet_window()
        self.press_on_the_pet(window, (160, 740))
        # Towards the edge: still inside the window, so nothing moves.
        for x, y in ((300, 700), (600, 640), (900, 580), (1200, 520), (1275, 500)):
            self.x.move_pointer(x, y)
        settle()
        self.assertEqual(self.recorder.events("moved"), [])
        self.assertEqual(self.x.geometry(window), LEFT)

        # Over the edge, onto the right monitor.
        self.x.move_pointer(1400, 500)
        wait_until(lambda: self.x.geometry(window) == RIGHT, 10, "the window on the right monitor")
        # The pointer from the new work area's top-left corner.
        self.assertEqual(self.recorder.wait_for("moved"), {"x": 120, "y": 500})
        self.recorder.wait_for("resize", lambda d: d == {"width": 1440, "height": 900})
        # The window still takes the drag there, and the pointer inside it moves nothing.
        self.assertTrue(takes_clicks(self.x.name, window))
        self.x.move_pointer(1500, 450)
        settle()
        self.assertEqual(len(self.recorder.events("moved")), 1)

        # And back to the left monitor, low on it this time.
        self.x.move_pointer(1000, 780)
        wait_until(lambda: self.x.geometry(window) == LEFT, 10, "the window back on the left monitor")
        self.recorder.wait_for("moved", lambda d: d == {"x": 1000, "y": 780})
        self.x.run(["xdotool", "mouseup", "1"])
        self.assertEqual(len(self.recorder.events("moved")), 2)

    def test_dragging_from_a_primary_monitor_on_the_right_to_the_left(self):
        # Global coordinates start at the primary monitor: the left one lies at negative x.
        self.x.xrandr("--output", "DUMMY1", "--primary")
        self.addCleanup(self.x.xrandr, "--output", "DUMMY0", "--primary")
        self.start()
        window = self.pet_window()
        self.assertEqual(self.x.geometry(window), RIGHT)
        self.press_on_the_pet(window, (1280 + 160, 840))
        self.x.move_pointer(1300, 600)
        self.x.move_pointer(1000, 400)
        wait_until(lambda: self.x.geometry(window) == LEFT, 10, "the window on the left monitor")
        self.assertEqual(self.recorder.wait_for("moved"), {"x": 1000, "y": 400})
        self.x.run(["xdotool", "mouseup", "1"])

    def test_moving_without_a_button_held_does_not_carry_the_window(self):
        self.start()
        window = self.pet_window()
        install_hit_test(self.recorder, SQUARE)
        self.x.move_pointer(160, 740)
        wait_until(lambda: takes_clicks(self.x.name, window), 10, "the window to take clicks on the pet")
        self.x.move_pointer(1400, 500)
        wait_until(lambda: not takes_clicks(self.x.name, window), 10, "the window to let clicks through")
        settle()
        self.assertEqual(self.x.geometry(window), LEFT)
        self.assertEqual(self.recorder.events("moved"), [])

    def test_a_drag_that_started_beside_the_pet_does_not_carry_the_window(self):
        self.start()
        window = self.pet_window()
        install_hit_test(self.recorder, SQUARE)
        self.x.move_pointer(600, 400)
        self.recorder.wait_for("hit", lambda d: d == {"x": 600, "y": 400})
        self.x.run(["xdotool", "mousedown", "1"])
        for x in (900, 1200, 1400):
            self.x.move_pointer(x, 400)
        settle(1)
        self.x.run(["xdotool", "mouseup", "1"])
        self.assertEqual(self.x.geometry(window), LEFT)
        self.assertEqual(self.recorder.events("moved"), [])


class SwitchScreenTest(MokuTestCase):
    monitors = ("1280x800", "1440x900", "1024x768")

    def test_switch_screen_goes_round_the_monitors(self):
        session, _, host = self.tray()
        moku = self.start(DBUS_SESSION_BUS_ADDRESS=session.address)
        menu = host.wait_for_item(owner_pid=moku.pid).menu()
        window = self.pet_window()
        self.assertEqual(self.x.geometry(window), LEFT)

        for frame in (RIGHT, THIRD, LEFT, RIGHT):
            clicked = time.monotonic()
            menu.click("切换显示屏")
            wait_until(lambda: self.x.geometry(window) == frame, 10, f"the window at {frame}")
            self.recorder.wait_for("resize", lambda d: d == {"width": frame[2], "height": frame[3]}, after=clicked)
        self.assertEqual([e["data"] for e in self.recorder.events("moved")], [{"x": -1, "y": -1}] * 4)
        self.assertEqual(self.recorder.events("tray"), [])

        # Hidden first: shown again, then moved.
        menu.click("隐藏Moku")
        wait_until(lambda: not self.pet_windows(), 10, "the pet window to go")
        menu.click("切换显示屏")
        wait_until(lambda: self.pet_windows() == [window] and self.x.geometry(window) == THIRD, 10,
                   "the window shown on the third monitor")
        self.assertEqual(menu.layout()[0]["label"], "隐藏Moku")
        wait_until(lambda: len(self.recorder.events("moved")) == 5, 10, "the fifth move")


if __name__ == "__main__":
    unittest.main()

"""The pet window on one Xvfb screen: where it is, what it lets through, a second copy, wake."""
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.helpers import BusService, ClickCatcher, settle


class WindowTest(MokuTestCase):
    def catcher(self):
        # Started before the pet: with no window manager, later windows stack on top.
        catcher = ClickCatcher(self.x.env(), 0, 0, 1280, 800)
        self.addCleanup(catcher.stop)
        return catcher

    def click_at(self, x, y):
        self.x.move_pointer(x, y)
        self.x.click()

    def test_window_covers_the_work_area(self):
        self.start()
        self.assertEqual(self.x.geometry(self.pet_window()), (0, 0, 1280, 800))
        loaded = self.recorder.wait_for("loaded")
        self.assertEqual((loaded["width"], loaded["height"]), (1280, 800))

    def test_a_second_copy_exits_and_the_first_stays(self):
        first = self.start()
        self.pet_window()
        bundle = self.bundles[0]
        second = self.start(bundle, wait_ready=False)
        self.assertEqual(second.wait(20), 0)
        self.assertTrue(first.alive())
        self.assertEqual(len(self.pet_windows()), 1)
        # The first copy still answers its page.
        self.assertEqual(self.recorder.run_in_page("1 + 1"), 2)

    def test_clicks_pass_through_from_the_start(self):
        catcher = self.catcher()
        self.start()
        self.pet_window()
        self.click_at(150, 750)  # on the probe page's target square
        wait_until(lambda: catcher.clicks(), 10, "the click beneath the pet")
        self.assertEqual(self.recorder.events("mousedown"), [])

    def test_set_ignore_mouse_switches_who_gets_the_click(self):
        catcher = self.catcher()
        self.start()
        self.pet_window()
        # Park the pointer first: the hit test asks only when it moves.
        self.x.move_pointer(640, 400)
        settle()
        self.recorder.run_in_page("mokuDesktop.setIgnoreMouse(false); true")
        settle()
        self.x.click()
        self.assertEqual(self.recorder.wait_for("mousedown"), {"x": 640, "y": 400, "button": 0})
        self.assertEqual(catcher.clicks(), [])

        self.recorder.run_in_page("mokuDesktop.setIgnoreMouse(true); true")
        settle()
        self.x.click()
        self.assertEqual(wait_until(lambda: catcher.clicks(), 10, "the click beneath"), [(640, 400)])
        self.assertEqual(len(self.recorder.events("mousedown")), 1)

    def test_without_resources_the_window_still_shows_and_lets_clicks_through(self):
        catcher = self.catcher()
        self.start(self.bundle(resources=False), wait_ready=False)
        window = self.pet_window()
        self.assertEqual(self.x.geometry(window), (0, 0, 1280, 800))
        settle(1)
        self.click_at(640, 400)
        self.assertEqual(wait_until(lambda: catcher.clicks(), 10, "the click beneath"), [(640, 400)])

    def test_display_scale_two_counts_in_points(self):
        self.start(GDK_SCALE="2")
        loaded = self.recorder.wait_for("loaded")
        self.assertEqual((loaded["width"], loaded["height"]), (640, 400))
        self.assertEqual(self.x.geometry(self.pet_window()), (0, 0, 1280, 800))

    def test_wake_notices_reach_the_page_only_from_the_real_services(self):
        session, system = self.bus(), self.bus()
        self.start(DBUS_SESSION_BUS_ADDRESS=session.address, DBUS_SYSTEM_BUS_ADDRESS=system.address)
        screensaver = BusService(session.address, "org.freedesktop.ScreenSaver")
        logind = BusService(system.address, "org.freedesktop.login1")
        impostor = BusService(session.address)
        for service in (screensaver, logind, impostor):
            self.addCleanup(service.close)
        settle(1)  # the program subscribes once its buses are up

        impostor.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", False)
        screensaver.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", True)
        logind.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", True)
        settle(1)
        self.assertEqual(self.recorder.events("wake"), [])

        screensaver.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", False)
        self.recorder.wait_for("wake")
        logind.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", False)
        wait_until(lambda: len(self.recorder.events("wake")) == 2, 10, "the second wake call")


if __name__ == "__main__":
    unittest.main()

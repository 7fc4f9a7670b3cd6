"""Perching on the desktop most people use: mutter in its X11 mode, compositing, on two
monitors with a panel along the top, and windows that draw their own title bars (GTK 3 with
a header bar) and keep their shadows inside their X windows. The page hears where a window
is as it is seen, from the corner of the work area the pet covers, on either monitor."""
import os
import time
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.desktop import Home, XServer
from moku_e2e.helpers import HelperProcess, Panel, settle
from moku_e2e.window_manager import WindowManager, monitors, work_area

SWITCH = "切换显示屏"
PANEL = 30

LISTEN = """
mokuDesktop.onActiveWindow(function (info) { report('perch', info); });
mokuDesktop.setWindowPerch(true);
true
"""


class HeaderBarWindow(HelperProcess):
    """A GTK 3 window with a header bar; `seen()` is its frame as it is seen, in root pixels."""

    def __init__(self, env, title, x, y, width, height, level=""):
        super().__init__("header_bar_window.py", (title, x, y, width, height, level), env, "mapped")
        os.set_blocking(self.process.stdout.fileno(), False)
        self._seen = None

    def seen(self):
        while True:
            line = self.process.stdout.readline()
            if not line:
                return self._seen
            parts = line.split()
            if parts and parts[0] == "seen":
                self._seen = tuple(int(v) for v in parts[1:5])


class MutterPerchTest(MokuTestCase):
    @classmethod
    def setUpClass(cls):
        try:
            cls.x = XServer("1280x800", "1440x900")
            cls.addClassCleanup(cls.x.stop)
            cls.wm_home = Home()
            cls.addClassCleanup(cls.wm_home.remove)
            cls.wm = WindowManager("mutter", cls.x, cls.wm_home)
            cls.addClassCleanup(cls.wm.close)
            # Read once mutter runs: it sets the monitors' modes of its own.
            found = monitors(cls.x)
            cls.primary = next(m for m in found if m.primary)
            cls.other = next(m for m in found if not m.primary)
            width = max(m.frame[0] + m.frame[2] for m in found)
            panel = Panel(cls.x.env(), width, PANEL)
            cls.addClassCleanup(panel.stop)
            wait_until(lambda: work_area(cls.x, cls.primary)[1] == cls.primary.frame[1] + PANEL, 15,
                       "the panel's work area")
        except BaseException:
            cls.doClassCleanups()
            raise

    @classmethod
    def tearDownClass(cls):
        pass  # the class cleanups stop everything

    def setUp(self):
        super().setUp()
        self.session, self.watcher, self.host = self.tray()

    def tearDown(self):
        if self._outcome_failed():
            print(f"\n--- mutter\n{self.wm.output()[-3000:]}")

    # --- helpers

    def start_pet(self):
        moku = self.start(DBUS_SESSION_BUS_ADDRESS=self.session.address)
        self.menu = self.host.wait_for_item(owner_pid=moku.pid).menu()
        self.window = self.pet_window()
        self.pet_monitor = self.primary
        wait_until(lambda: self.x.geometry(self.window) == work_area(self.x, self.primary), 20,
                   "the pet on the primary monitor's work area")
        self.recorder.run_in_page(LISTEN)

    def switch_monitor(self):
        self.menu.click(SWITCH)
        self.pet_monitor = self.other
        wait_until(lambda: self.x.geometry(self.window) == work_area(self.x, self.other), 20,
                   "the pet on the other monitor's work area")

    def header_bar_window(self, title, x, y, width, height, level=""):
        window = HeaderBarWindow(self.x.env(), title, x, y, width, height, level)
        self.addCleanup(window.stop)
        wait_until(window.seen, 15, f"the frame of {title}")
        return window

    def expected(self, name, frame):
        """The report of a window seen at `frame` (root pixels), from the pet's work area."""
        left, top, _, _ = work_area(self.x, self.pet_monitor)
        fx, fy, fw, fh = frame
        return {"appName": name, "x": fx - left, "y": fy - top, "width": fw, "height": fh}

    def reports(self, since=0.0):
        return [e["data"] for e in self.recorder.events("perch") if e["at"] >= since]

    def reported(self, expected, since=0.0, timeout=20):
        expect = expected if callable(expected) else (lambda: expected)
        return wait_until(lambda: expect() in self.reports(since), timeout,
                          f"the report {expect()}; last: {self.reports()[-3:]}")

    # --- tests

    def test_a_window_with_a_header_bar_is_reported_as_it_is_seen(self):
        x0, y0 = self.primary.frame[0], self.primary.frame[1]
        editor = self.header_bar_window("editor", x0 + 300, y0 + 200, 600, 400)
        self.start_pet()
        self.reported(lambda: self.expected("Editor", editor.seen()))
        seen = editor.seen()
        # The X window is larger than what is seen of it: its shadows are inside.
        _, _, width, height = self.x.geometry(editor_window := self.x.windows("^editor$")[0])
        self.assertGreater(width, seen[2])
        self.assertGreater(height, seen[3])

        # Moved, it is followed to the pixel.
        now = time.monotonic()
        self.x.run(["xdotool", "windowmove", str(editor_window), str(x0 + 350), str(y0 + 260)])
        wait_until(lambda: editor.seen() != seen, 15, "the window to move")
        self.reported(lambda: self.expected("Editor", editor.seen()), now)

    def test_a_small_window_is_small_without_its_shadows(self):
        x0, y0 = self.primary.frame[0], self.primary.frame[1]
        big = self.header_bar_window("big", x0 + 250, y0 + 150, 700, 500)
        # Seen as 220x150, it is more than 260x180 with its shadows.
        # GTK's size leaves the header bar out.
        small = self.header_bar_window("small", x0 + 400, y0 + 300, 220, 150 - 47)
        seen = small.seen()
        _, _, width, height = self.x.geometry(self.x.windows("^small$")[0])
        self.assertLessEqual(seen[2], 260)
        self.assertLessEqual(seen[3], 180)
        self.assertGreater(width, 260)
        self.assertGreater(height, 180)
        self.start_pet()
        self.reported(lambda: self.expected("Big", big.seen()))
        settle(1)
        self.assertEqual({d["appName"] for d in self.reports()}, {"Big"})

    def test_windows_kept_above_or_below_the_others_are_passed_over(self):
        x0, y0 = self.primary.frame[0], self.primary.frame[1]
        below = self.header_bar_window("below", x0 + 100, y0 + 100, 800, 600, "below")
        logo = self.header_bar_window("logo", x0 + 300, y0 + 150, 600, 450)
        above = self.header_bar_window("above", x0 + 500, y0 + 250, 640, 360, "above")  # picture in picture
        self.assertTrue(below.seen() and above.seen())
        self.start_pet()
        self.reported(lambda: self.expected("Logo", logo.seen()))

        # With the ordinary window gone, nothing is left to sit on.
        logo.stop()
        settle(2)
        self.assertEqual({d["appName"] for d in self.reports()}, {"Logo"})

    def test_on_the_other_monitor_frames_are_from_its_work_area(self):
        ox, oy, _, _ = self.other.frame
        logo = self.header_bar_window("logo", ox + 200, oy + 150, 600, 400)
        self.start_pet()
        self.reported(lambda: self.expected("Logo", logo.seen()))

        now = time.monotonic()
        self.switch_monitor()
        self.reported(lambda: self.expected("Logo", logo.seen()), now)
        # On its own monitor, the window lies inside the pet's work area, as the page sees it.
        last = self.reports(now)[-1]
        _, _, width, height = work_area(self.x, self.other)
        self.assertGreaterEqual(last["x"], 0)
        self.assertGreaterEqual(last["y"], 0)
        self.assertLessEqual(last["x"] + last["width"], width)
        self.assertLessEqual(last["y"] + last["height"], height)


if __name__ == "__main__":
    unittest.main()

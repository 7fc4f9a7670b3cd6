"""The window follows the monitors: their sizes and the work area a panel leaves."""
import subprocess
import tempfile
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.helpers import Panel, settle
from moku_e2e.processes import stop_process


def mode_name(size):
    return f"moku{size}"


class MonitorsTest(MokuTestCase):
    monitors = ("1280x800", "1440x900")

    def add_mode(self, output, size):
        w, h = (int(v) for v in size.split("x"))
        self.x.run(["xrandr", "--newmode", mode_name(size), str(w * h * 60 // 1000000 + 1),
                    str(w), str(w + 8), str(w + 16), str(w + 24), str(h), str(h + 3), str(h + 6), str(h + 9)],
                   check=False)
        self.x.xrandr("--addmode", output, mode_name(size))

    def tearDown(self):
        # Back to the layout the class started with, for the next test.
        self.x.xrandr("--output", "DUMMY0", "--mode", mode_name("1280x800"), "--pos", "0x0", "--primary")
        self.x.xrandr("--output", "DUMMY1", "--mode", mode_name("1440x900"), "--right-of", "DUMMY0")

    def test_window_sits_on_the_primary_monitor_and_refits_when_it_changes_size(self):
        self.start()
        window = self.pet_window()
        self.assertEqual(self.x.geometry(window), (0, 0, 1280, 800))

        self.add_mode("DUMMY0", "1024x768")
        self.x.xrandr("--output", "DUMMY0", "--mode", mode_name("1024x768"))
        self.x.xrandr("--output", "DUMMY1", "--right-of", "DUMMY0")
        wait_until(lambda: self.x.geometry(window) == (0, 0, 1024, 768), 15, "the window to refit")
        self.recorder.wait_for("resize", lambda d: d == {"width": 1024, "height": 768})
        # A refit is no move to another screen: the page is not told.
        self.assertEqual(self.recorder.events("moved"), [])

    def test_window_moves_to_the_remaining_monitor_when_its_own_goes(self):
        self.start()
        window = self.pet_window()
        self.x.xrandr("--output", "DUMMY1", "--primary")
        self.x.xrandr("--output", "DUMMY0", "--off")
        # The remaining monitor now starts at the left edge of the desktop.
        wait_until(lambda: self.x.geometry(window)[2:] == (1440, 900), 15, "the window to move")
        self.recorder.wait_for("resize", lambda d: d == {"width": 1440, "height": 900})


class WorkAreaTest(MokuTestCase):
    """With a window manager that publishes the work area, a panel's space is left free."""

    def setUp(self):
        super().setUp()
        self.wm_log = tempfile.TemporaryFile()
        self.addCleanup(self.wm_log.close)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env={"DISPLAY": self.x.name, "HOME": self.home.path,
                                                                  "PATH": "/usr/bin:/bin"},
                                   stdout=self.wm_log, stderr=subprocess.STDOUT)
        self.addCleanup(stop_process, self.wm, 5)
        wait_until(self._wm_ready, 30, "openbox")

    def _wm_ready(self):
        if self.wm.poll() is not None:
            self.wm_log.seek(0)
            self.fail(f"openbox ended with status {self.wm.returncode}: {self.wm_log.read().decode(errors='replace')}")
        return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x.run(["xprop", "-root"]).stdout

    def test_window_leaves_the_panel_free_and_follows_its_size(self):
        panel = Panel(self.x.env(), 1280, 30)
        self.addCleanup(panel.stop)
        self.start()
        window = self.pet_window()
        wait_until(lambda: self.x.geometry(window) == (0, 30, 1280, 770), 15, "the window below the panel")

        panel.resize(60)
        wait_until(lambda: self.x.geometry(window) == (0, 60, 1280, 740), 15, "the window to follow the panel")
        self.recorder.wait_for("resize", lambda d: d == {"width": 1280, "height": 740})
        settle()
        self.assertEqual(self.recorder.events("moved"), [])


if __name__ == "__main__":
    unittest.main()

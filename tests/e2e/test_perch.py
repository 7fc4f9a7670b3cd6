"""Desktop awareness on a desktop with openbox: the page hears where the frontmost window of
another application is while perching is on, and that the user typed somewhere."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.default_page import probe_the_default_page
from moku_e2e.desktop import XServer
from moku_e2e.helpers import HelperProcess, Panel, settle
from moku_e2e.processes import stop_process

HIDE, SHOW = "隐藏Moku", "显示Moku"
# A dock along the left edge, wide and long enough to sit on were it an application's window,
# and a panel along the top: the work area starts at (LEFT, TOP).
LEFT, TOP = 270, 30

LISTEN = """
mokuDesktop.onActiveWindow(function (info) { report('perch', info); });
window.__mokuOnGlobalKey = function () { report('key', {}); };
true
"""


class KeyboardGrab(HelperProcess):
    """Another X client holding XGrabKeyboard until it is stopped."""

    def __init__(self, env):
        super().__init__("keyboard_grab.py", (), env, "grabbed")


class XClient:
    """An X program of another application with a window of a known size, found by its title."""

    def __init__(self, x, program, title, geometry):
        self.x = x
        self.process = subprocess.Popen([program, "-title", title, "-geometry", geometry], env=dict(x.env()),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.window = wait_until(lambda: (x.windows(f"^{title}$") or [None])[0], 30, f"the window {title}")
        except AssertionError:
            self.close()
            raise

    def close(self):
        stop_process(self.process)

    def frame(self):
        """The window with the window manager's frame, as the X server has it: (x, y, width, height)."""
        window = self.window
        while True:
            tree = self.x.run(["xwininfo", "-tree", "-id", str(window)]).stdout
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
            root = int(re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1), 16)
            if parent == root:
                break
            window = parent
        text = self.x.run(["xwininfo", "-id", str(window)]).stdout
        get = lambda label: int(re.search(label + r":\s+(-?\d+)", text).group(1))
        # xwininfo's upper-left corner is the outer one, border included.
        border = get("Border width")
        return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width") + 2 * border,
                get("Height") + 2 * border)

    def report(self, name, left=LEFT, top=TOP):
        """What the page hears about this window: its frame from the work area's corner."""
        fx, fy, fw, fh = self.frame()
        return {"appName": name, "x": fx - left, "y": fy - top, "width": fw, "height": fh}


class PerchTest(MokuTestCase):
    @classmethod
    def setUpClass(cls):
        # Class cleanups run also when the set-up fails halfway.
        cls.x = XServer("1280x800")
        cls.addClassCleanup(cls.x.stop)
        cls.wm_home = tempfile.mkdtemp(prefix="moku-e2e-openbox-")
        cls.addClassCleanup(shutil.rmtree, cls.wm_home, True)
        cls.wm_log = tempfile.TemporaryFile()
        cls.addClassCleanup(cls.wm_log.close)
        # openbox runs its startup command once it manages the screen: a window mapped
        # earlier could be missed for good.
        cls.wm_ready = os.path.join(cls.wm_home, "ready")
        cls.wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", f"touch {cls.wm_ready}"],
                                  env={"DISPLAY": cls.x.name, "PATH": "/usr/bin:/bin", "HOME": cls.wm_home},
                                  stdout=cls.wm_log, stderr=subprocess.STDOUT)
        cls.addClassCleanup(stop_process, cls.wm, 5)
        wait_until(cls._wm_ready, 30, "openbox")
        for panel in (Panel(cls.x.env(), 1280, TOP), Panel(cls.x.env(), 800, LEFT, left=True)):
            cls.addClassCleanup(panel.stop)

    @classmethod
    def tearDownClass(cls):
        pass  # the class cleanups stop everything

    @classmethod
    def _wm_ready(cls):
        if cls.wm.poll() is not None:
            cls.wm_log.seek(0)
            raise AssertionError(f"openbox ended with status {cls.wm.returncode}: "
                                 f"{cls.wm_log.read().decode(errors='replace')}")
        return os.path.exists(cls.wm_ready)

    def setUp(self):
        super().setUp()
        self.session, self.watcher, self.host = self.tray()

    def client(self, title, geometry, program="xlogo"):
        client = XClient(self.x, program, title, geometry)
        self.addCleanup(client.close)
        return client

    def start_pet(self, perching=True, process=False):
        moku = self.start(DBUS_SESSION_BUS_ADDRESS=self.session.address)
        menu = self.host.wait_for_item(owner_pid=moku.pid).menu()
        self.recorder.run_in_page(LISTEN)
        if perching:
            self.recorder.run_in_page("mokuDesktop.setWindowPerch(true); true")
        return moku if process else menu

    def reported(self, expected, since=0.0, timeout=20):
        """Waits for the page to hear `expected` (a report, or a function giving one)."""
        expect = expected if callable(expected) else (lambda: expected)
        return wait_until(lambda: any(e["data"] == expect() for e in self.recorder.events("perch") if e["at"] >= since),
                          timeout, f"the report {expect()}; last: {self.last_reports()}")

    def last_reports(self, count=3):
        return [e["data"] for e in self.recorder.events("perch")][-count:]

    def test_follows_the_frontmost_window_as_it_is_raised_moved_resized_minimised_and_closed(self):
        logo = self.client("logo", "500x400+400+200")
        self.start_pet()
        self.reported(lambda: logo.report("XLogo"))
        self.assertGreater(self.last_reports(1)[0]["height"], 400)  # the title bar is in it

        now = time.monotonic()
        self.x.run(["xdotool", "windowmove", str(logo.window), "450", "250"])
        self.reported(lambda: logo.report("XLogo"), now)
        self.assertEqual(self.last_reports(1)[0]["x"] + LEFT, logo.frame()[0])

        now = time.monotonic()
        self.x.run(["xdotool", "windowsize", str(logo.window), "600", "420"])
        self.reported(lambda: logo.report("XLogo"), now)
        self.assertEqual(self.last_reports(1)[0]["width"], logo.frame()[2])

        eyes = self.client("eyes", "420x300+700+300", program="xeyes")
        self.reported(lambda: eyes.report("XEyes"))

        now = time.monotonic()
        self.x.run(["xdotool", "windowactivate", str(logo.window)])
        self.reported(lambda: logo.report("XLogo"), now)

        now = time.monotonic()
        self.x.run(["xdotool", "windowminimize", str(logo.window)])
        self.reported(lambda: eyes.report("XEyes"), now)

        self.x.run(["xdotool", "windowactivate", str(logo.window)])
        self.reported(lambda: logo.report("XLogo"), now)
        now = time.monotonic()
        logo.close()
        self.reported(eyes.report("XEyes"), now)

    def test_a_window_reaching_past_the_screens_edges_is_reported_whole(self):
        # On the 1280x800 screen, past its right and bottom edges.
        logo = self.client("logo", "902x667+700+400")
        self.start_pet()
        self.reported(lambda: logo.report("XLogo"))
        x, y, width, height = logo.frame()
        self.assertTrue(x + width > 1280 and y + height > 800, logo.frame())

    def test_passes_over_small_windows_docks_and_other_workspaces(self):
        big = self.client("big", "600x450+350+150")
        away = self.client("away", "700x500+300+100", program="xeyes")
        self.x.run(["xdotool", "set_desktop_for_window", str(away.window), "1"])
        wait_until(lambda: not self.x.windows("^away$"), 15, "the window to leave the workspace")
        small = self.client("small", "200x150+500+300", program="xclock")
        self.assertEqual(self.x.windows("^small$"), [small.window])
        self.start_pet()
        self.reported(lambda: big.report("XLogo"))
        settle(1)
        # The dock in front of everything and the small clock were passed over; the window on
        # the other workspace never came up.
        self.assertEqual({(d["appName"], d["width"]) for d in (e["data"] for e in self.recorder.events("perch"))},
                         {("XLogo", big.frame()[2])})

        now = time.monotonic()
        self.x.run(["xdotool", "set_desktop_for_window", str(away.window), "0"])
        self.x.run(["xdotool", "windowactivate", str(away.window)])
        self.reported(lambda: away.report("XEyes"), now)

    def test_nothing_is_reported_until_the_page_switches_perching_on_and_after_it_switches_off(self):
        logo = self.client("logo", "500x400+400+200")
        self.start_pet(perching=False)
        settle(1)
        self.assertEqual(self.recorder.events("perch"), [])

        self.recorder.run_in_page("mokuDesktop.setWindowPerch(true); true")
        self.reported(lambda: logo.report("XLogo"))
        self.recorder.run_in_page("mokuDesktop.setWindowPerch(false); true")
        settle(0.5)
        count = len(self.recorder.events("perch"))
        self.x.run(["xdotool", "windowmove", str(logo.window), "500", "300"])
        settle(1.5)
        self.assertEqual(len(self.recorder.events("perch")), count)

        # Switched on again, the same window is reported again.
        now = time.monotonic()
        self.recorder.run_in_page("mokuDesktop.setWindowPerch(true); true")
        self.reported(lambda: logo.report("XLogo"), now)

    def test_a_hidden_pet_hears_nothing_until_it_is_shown(self):
        logo = self.client("logo", "500x400+400+200")
        menu = self.start_pet()
        self.reported(lambda: logo.report("XLogo"))
        menu.click(HIDE)
        wait_until(lambda: not self.pet_windows(), 10, "the pet window to go")
        hidden = time.monotonic()
        self.x.run(["xdotool", "windowmove", str(logo.window), "480", "260"])
        self.x.run(["xdotool", "windowactivate", str(logo.window)])
        self.x.run(["xdotool", "type", "--delay", "40", "hidden keys"])
        settle(1.5)
        self.assertEqual([e for e in self.recorder.events("perch") if e["at"] >= hidden], [])
        self.assertEqual([e for e in self.recorder.events("key") if e["at"] >= hidden], [])

        now = time.monotonic()
        menu.click(SHOW)
        self.reported(lambda: logo.report("XLogo"), now)

    def test_typing_in_another_window_is_noticed_at_most_five_times_a_second(self):
        logo = self.client("logo", "500x400+400+200")
        self.start_pet(perching=False)
        self.x.run(["xdotool", "windowactivate", "--sync", str(logo.window)])
        settle(1)
        self.assertEqual(self.recorder.events("key"), [])

        began = time.monotonic()
        self.x.run(["xdotool", "type", "--delay", "30", "the quick brown fox jumps over the lazy dog " * 2])
        ended = time.monotonic()
        wait_until(lambda: self.recorder.events("key"), 10, "a typing notice")
        settle(1)
        keys = self.recorder.events("key")
        # One notice at most per 0.2 s tick while the keys came, and one for the last ones.
        self.assertLessEqual(len(keys), 5 * (ended - began) + 2)
        self.assertGreaterEqual(len(keys), 2)

    def test_typing_is_noticed_while_another_program_holds_the_keyboard(self):
        # An open menu, a launcher or a virtual machine's viewer grabs the whole keyboard.
        self.start_pet(perching=False)
        grab = KeyboardGrab(self.x.env())
        self.addCleanup(grab.stop)
        settle(0.5)
        self.assertEqual(self.recorder.events("key"), [])
        self.x.run(["xdotool", "type", "--delay", "60", "launch"])
        wait_until(lambda: self.recorder.events("key"), 10, "a typing notice during the grab")

    def test_a_press_read_late_counts_from_when_it_was_made(self):
        logo = self.client("logo", "500x400+400+200")
        moku = self.start_pet(perching=False, process=True)
        self.x.run(["xdotool", "windowactivate", "--sync", str(logo.window)])
        self.x.run(["xdotool", "type", "--delay", "60", "ab"])
        wait_until(lambda: self.recorder.events("key"), 10, "a typing notice")
        settle(1)

        # The shell is held up (as by a busy main loop) while a key is pressed, and reads the
        # press 0.6 s later: too old to be news at the tick after it.
        os.kill(moku.pid, signal.SIGSTOP)
        try:
            self.x.run(["xdotool", "key", "x"])
            time.sleep(0.6)
        finally:
            os.kill(moku.pid, signal.SIGCONT)
        resumed = time.monotonic()
        settle(1.5)
        self.assertEqual([e for e in self.recorder.events("key") if e["at"] >= resumed], [])

        # And presses are heard again as they come.
        self.x.run(["xdotool", "type", "--delay", "60", "cd"])
        wait_until(lambda: [e for e in self.recorder.events("key") if e["at"] >= resumed], 10, "a typing notice")

    def test_the_default_pet_stands_on_the_window_in_front_and_cheers_at_typing(self):
        logo = self.client("logo", "500x400+500+300")
        bundle = self.bundle(page=None)
        probe_the_default_page(bundle, self.recorder.url, perch=True)
        self.start(bundle)
        height = self.recorder.wait_for("ready")["height"]

        def on_the_window():
            fx, fy, fw, _ = logo.frame()
            pet = self.recorder.run_in_page("Moku.pet.rect()")
            return (pet["top"] + pet["h"] == fy - TOP and fx - LEFT <= pet["x"] <= fx - LEFT + fw - pet["w"]) and pet

        wait_until(on_the_window, 20, "the pet on the window's top edge")
        self.x.run(["xdotool", "windowmove", str(logo.window), "420", "360"])
        wait_until(on_the_window, 20, "the pet to ride along with the window")

        self.recorder.run_in_page("var f = window.__mokuOnGlobalKey; window.__mokuOnGlobalKey = function () { f(); "
                                  "report('key', { face: Moku.pet.el.dataset.face }); }; true")
        self.x.run(["xdotool", "windowactivate", "--sync", str(logo.window)])
        self.x.run(["xdotool", "type", "--delay", "60", "hello"])
        self.assertEqual(self.recorder.wait_for("key"), {"face": "happy"})

        # No window left to stand on: back to the bottom of the work area.
        logo.close()
        wait_until(lambda: (lambda pet: pet["top"] + pet["h"] == height)(self.recorder.run_in_page("Moku.pet.rect()")),
                   20, "the pet on the bottom edge")


class WithoutWindowManagerTest(MokuTestCase):
    """No window manager: the windows stack as the X server has them, without frames."""

    def test_reports_the_topmost_window_of_the_root(self):
        first = XClient(self.x, "xlogo", "first", "500x400+100+100")
        self.addCleanup(first.close)
        second = XClient(self.x, "xeyes", "second", "420x300+300+200")
        self.addCleanup(second.close)
        self.start()
        self.recorder.run_in_page(LISTEN + "; mokuDesktop.setWindowPerch(true); true")
        self.recorder.wait_for("perch", lambda d: d == second.report("XEyes", 0, 0), timeout=20)
        self.assertEqual(second.frame()[:2], (300, 200))

        self.x.run(["xdotool", "windowraise", str(first.window)])
        self.recorder.wait_for("perch", lambda d: d == first.report("XLogo", 0, 0), timeout=20)


if __name__ == "__main__":
    unittest.main()

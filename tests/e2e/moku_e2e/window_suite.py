"""The pet window on a desktop of two monitors with a panel, under a window manager or none:
where it is, how it follows the layout and the user, how it stacks, takes focus and lets
clicks through, and what it looks like. One X server, window manager and pet per class;
each test leaves the desktop as it found it."""
import time

from .app import MokuBundle, MokuProcess, moku_env, wait_until
from .desktop import Bus, Home, XServer
from .helpers import ClickCatcher, Panel, settle
from .pet import SQUARE, install_hit_test
from .recorder import Recorder
from .shape import takes_clicks
from .tray import StatusNotifierWatcher, TrayHost
from .window_manager import COMPOSITING, WindowManager, monitors, work_area
from . import x11

HIDE, SHOW, SWITCH = "隐藏Moku", "显示Moku", "切换显示屏"
PANEL, LEFT_STRUT = 25, 40  # the thickness of the panel along the top and of the dock on the left
BENEATH = (0x33, 0x66, 0xcc)  # the window under the pet
SQUARE_COLOUR = (0xe0, 0x7a, 0x5f)  # the probe page's square
STICKY_DESKTOP = 0xFFFFFFFF  # _NET_WM_DESKTOP of a window on every workspace


def _hex(rgb):
    return "#%02x%02x%02x" % rgb


def close(seen, expected, tolerance=16):
    return all(abs(a - b) <= tolerance for a, b in zip(seen, expected))


class WindowSuite:
    """Mixed into a unittest.TestCase whose `window_manager` is "openbox", "xfwm4", "mutter",
    or None for a bare X server."""
    window_manager = None

    # --- One desktop and one pet for the class

    @classmethod
    def setUpClass(cls):
        try:
            cls._set_up_desktop()
        except BaseException:
            cls.doClassCleanups()
            raise

    @classmethod
    def _set_up_desktop(cls):
        cls.x = XServer("1280x800", "1440x900")
        cls.addClassCleanup(cls.x.stop)
        cls.home = Home()
        cls.addClassCleanup(cls.home.remove)
        cls.wm = None
        if cls.window_manager:
            cls.wm = WindowManager(cls.window_manager, cls.x, cls.home)
            cls.addClassCleanup(cls.wm.close)
        # Read once the window manager runs: mutter sets the monitors' modes of its own.
        cls.left, cls.right = monitors(cls.x)
        width = cls.right.frame[0] + cls.right.frame[2]
        cls.panel = None
        if cls.wm:
            # A panel along the top of the whole desktop, and a dock along the left edge of
            # the left monitor.
            cls.panel = Panel(cls.x.env(), width, PANEL)
            cls.panel_height = PANEL
            cls.addClassCleanup(cls.panel.stop)
            dock = Panel(cls.x.env(), cls.left.frame[3], LEFT_STRUT, left=True)
            cls.addClassCleanup(dock.stop)
            wait_until(lambda: work_area(cls.x, cls.left)[1] == PANEL, 15, "the panel's work area")
        # Another application's window under the pet, on the left monitor's work area.
        cls.beneath = ClickCatcher(cls.x.env(), *cls.work(cls.left), colour=_hex(BENEATH), title="beneath")
        cls.addClassCleanup(cls.beneath.stop)

        cls.session = Bus()
        cls.addClassCleanup(cls.session.stop)
        cls.watcher = StatusNotifierWatcher(cls.x.env(), cls.session.address)
        cls.addClassCleanup(cls.watcher.stop)
        cls.host = TrayHost(cls.session.address)
        cls.addClassCleanup(cls.host.close)

        cls.recorder = Recorder()
        cls.addClassCleanup(cls.recorder.close)
        cls.bundle = MokuBundle("probe", cls.recorder.url)
        cls.addClassCleanup(cls.bundle.remove)
        cls.moku = MokuProcess(cls.bundle, moku_env(cls.x.env(), cls.home.env(),
                                                    DBUS_SESSION_BUS_ADDRESS=cls.session.address))
        cls.addClassCleanup(cls.moku.stop)
        cls.recorder.wait_for("ready", timeout=60)
        cls.menu = cls.host.wait_for_item(owner_pid=cls.moku.pid).menu()
        cls.window = wait_until(lambda: (cls.x.windows("^Moku$") or [None])[0], 30, "the pet window")
        install_hit_test(cls.recorder, SQUARE)

    def setUp(self):
        # Every test starts with the pointer away from where tests point, the pet shown on the
        # left monitor, and a desktop laid out as the class set it up. The hit test looks at
        # the pointer every tick: it has to see it away before it sees it come back.
        self.x.move_pointer(1, 1)
        settle()
        if self.menu.layout()[0]["label"] == SHOW:
            self.menu.click(SHOW)
        for _ in range(2):
            if self.geometry() == self.work(self.left):
                break
            self.menu.click(SWITCH)
            settle()
        self.wait_frame(self.left)
        self.started = time.monotonic()

    def tearDown(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result and any(test is self for test, _ in result.failures + result.errors):
            print(f"\n--- moku\n{self.moku.log()[-4000:]}")
            if self.wm:
                print(f"\n--- {self.window_manager}\n{self.wm.output()[-4000:]}")

    # --- Reading the desktop

    def geometry(self):
        """Where the pet window is; None while a window manager is busy taking its frame away."""
        try:
            return self.x.geometry(self.window)
        except AssertionError:
            return None

    @classmethod
    def work(cls, monitor):
        """The part of `monitor` the class's panel and dock leave free: the panel's band along
        the top of the whole desktop, the dock's along the left edge of the left monitor's rows."""
        x, y, w, h = monitor.frame
        if not cls.panel:
            return monitor.frame
        left, top = x, y
        if y < cls.panel_height:
            top = cls.panel_height
        if x < LEFT_STRUT and y < cls.left.frame[3]:
            left = LEFT_STRUT
        return left, top, x + w - left, y + h - top

    def wait_frame(self, monitor, what=None):
        try:
            wait_until(lambda: self.geometry() == self.work(monitor), 15, what or f"the window on {monitor.name}")
        except AssertionError as e:
            raise AssertionError(f"{e}: at {self.geometry()}, not on the work area {self.work(monitor)} "
                                 f"of {monitors(self.x)}") from None

    def on_the_pet(self, monitor):
        """A point on the probe page's square, at the bottom-left of the window on `monitor`."""
        x, y, _, h = self.work(monitor)
        return x + 160, y + h - 60

    def properties(self, *names):
        return self.x.run(["xprop", "-id", str(self.window), *names]).stdout

    def viewable(self, window):
        return "IsViewable" in self.x.run(["xwininfo", "-id", str(window)], check=False).stdout

    def takes_clicks(self):
        return takes_clicks(self.x.name, self.window)

    def park_beside_the_pet(self):
        """Rests the pointer in the window's empty middle once the page has said so."""
        x, y, w, _ = self.work(self.left)
        self.x.move_pointer(x + w // 2, y + 200)
        self.recorder.wait_for("hit", lambda d: d == {"x": w // 2, "y": 200}, after=self.started)
        wait_until(lambda: not self.takes_clicks(), 10, "the window to let clicks through beside the pet")
        return x + w // 2, y + 200

    def point_at_the_pet(self, monitor):
        """Moves the pointer onto the pet and waits until the window takes the click."""
        at = self.on_the_pet(monitor)
        x, y, _, h = self.work(monitor)
        self.x.move_pointer(*at)
        self.recorder.wait_for("hit", lambda d: d == {"x": 160, "y": h - 60}, after=self.started)
        wait_until(self.takes_clicks, 10, "the window to take clicks on the pet")
        return at

    def needs_window_manager(self):
        if not self.wm:
            self.skipTest("without a window manager nothing keeps a window above or on every workspace")

    # --- The window as the X server has it

    def test_the_window_is_borderless_above_on_every_workspace_and_transparent(self):
        self.assertIn("Depth: 32", self.x.run(["xwininfo", "-id", str(self.window)]).stdout)
        self.assertIn("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0", self.properties("_MOTIF_WM_HINTS"))
        # No shadow drawn by GTK around it, and no frame around it from the window manager.
        self.assertNotIn("=", self.properties("_GTK_FRAME_EXTENTS"))
        frame = x11.toplevel(self.x.name, self.window)
        self.assertEqual(self.x.geometry(frame), self.geometry())
        if not self.wm:
            return
        state = self.properties("_NET_WM_STATE")
        for flag in ("ABOVE", "SKIP_TASKBAR", "SKIP_PAGER"):
            self.assertIn(f"_NET_WM_STATE_{flag}", state)
        self.assertIn(f"_NET_WM_DESKTOP(CARDINAL) = {STICKY_DESKTOP}", self.properties("_NET_WM_DESKTOP"))
        extents = self.properties("_NET_FRAME_EXTENTS")
        self.assertTrue("not found" in extents or "= 0, 0, 0, 0" in extents, extents)

    def test_clicks_pass_through_beside_the_pet_and_reach_it_on_it(self):
        beneath_clicks = len(self.beneath.clicks())
        away = self.park_beside_the_pet()
        self.x.click()
        wait_until(lambda: len(self.beneath.clicks()) == beneath_clicks + 1, 10, "the click beneath the pet")
        self.assertEqual(self.beneath.clicks()[-1], away)

        self.point_at_the_pet(self.left)
        self.x.click()
        self.recorder.wait_for("mousedown", after=self.started)
        self.assertEqual(len(self.beneath.clicks()), beneath_clicks + 1)

    # --- Where it is

    def test_the_window_covers_the_work_area_and_follows_the_panel(self):
        self.assertEqual(self.geometry(), self.work(self.left))
        if not self.panel:
            return
        type(self).panel_height = PANEL + 30
        self.panel.resize(self.panel_height)
        try:
            self.wait_frame(self.left, "the window to leave the larger panel free")
            self.recorder.wait_for("resize", lambda d: d["height"] == self.work(self.left)[3], after=self.started)
        finally:
            type(self).panel_height = PANEL
            self.panel.resize(PANEL)
        self.wait_frame(self.left)
        self.assertEqual([e for e in self.recorder.events("moved") if e["at"] >= self.started], [])

    def test_the_window_refits_when_its_monitor_changes_size(self):
        mode = lambda w, h: f"moku{w}x{h}"
        w, h = self.left.frame[2:]
        smaller = (w * 3 // 4 // 8 * 8, h * 3 // 4)
        self.x.run(["xrandr", "--newmode", mode(*smaller), str(smaller[0] * smaller[1] * 60 // 1000000 + 1),
                    str(smaller[0]), str(smaller[0] + 8), str(smaller[0] + 16), str(smaller[0] + 24),
                    str(smaller[1]), str(smaller[1] + 3), str(smaller[1] + 6), str(smaller[1] + 9)], check=False)
        self.x.xrandr("--addmode", self.left.name, mode(*smaller))
        original = self.x.run(["xrandr", "--current"]).stdout
        try:
            self.x.xrandr("--output", self.left.name, "--mode", mode(*smaller))
            self.x.xrandr("--output", self.right.name, "--right-of", self.left.name)
            left, _ = monitors(self.x)
            self.assertEqual(left.frame[2:], smaller)
            self.wait_frame(left, "the window to refit to the smaller monitor")
            self.recorder.wait_for("resize", lambda d: (d["width"], d["height"]) == self.work(left)[2:],
                                   after=self.started)
        finally:
            self.x.xrandr("--output", self.left.name, "--mode", self._mode_of(original, self.left.name),
                          "--pos", "0x0", "--primary")
            self.x.xrandr("--output", self.right.name, "--right-of", self.left.name)
        self.wait_frame(self.left)

    @staticmethod
    def _mode_of(xrandr, output):
        lines = xrandr.split(output + " connected", 1)[1].splitlines()[1:]
        return next(line.split()[0] for line in lines if "*" in line)

    def test_the_window_stays_on_its_monitor_when_the_other_becomes_primary(self):
        self.x.xrandr("--output", self.right.name, "--primary")
        try:
            wait_until(lambda: [m.primary for m in monitors(self.x)] == [False, True], 10, "the new primary monitor")
            left, _ = monitors(self.x)
            self.wait_frame(left, "the window to stay on the left monitor")
            settle(1)
            self.assertEqual(self.geometry(), self.work(left))
            # The pointer is still read in the window's own place: the pet takes the click.
            self.point_at_the_pet(left)
            self.x.click()
            self.recorder.wait_for("mousedown", after=self.started)
        finally:
            self.x.xrandr("--output", self.left.name, "--primary")
        self.wait_frame(self.left)

    def test_hide_and_show_keep_the_frame_on_either_monitor(self):
        for monitor in (self.left, self.right):
            if monitor is self.right:
                self.menu.click(SWITCH)
                self.wait_frame(self.right)
            self.menu.click(HIDE)
            wait_until(lambda: not self.viewable(self.window), 10, "the pet window to go")
            self.menu.click(SHOW)
            wait_until(lambda: self.viewable(self.window), 10, "the pet window to come back")
            self.wait_frame(monitor, f"the window back on {monitor.name}")
            settle(1)
            self.assertEqual(self.geometry(), self.work(monitor))
        # Where it really is, the shell sees it too: the pet there takes the click.
        self.point_at_the_pet(self.right)

    def test_switch_screen_goes_round_the_monitors(self):
        for monitor in (self.right, self.left, self.right, self.left):
            clicked = time.monotonic()
            self.menu.click(SWITCH)
            self.wait_frame(monitor)
            self.recorder.wait_for("resize", lambda d: (d["width"], d["height"]) == self.work(monitor)[2:],
                                   after=clicked)
        moved = [e["data"] for e in self.recorder.events("moved") if e["at"] >= self.started]
        self.assertEqual(moved, [{"x": -1, "y": -1}] * 4)

    def test_dragging_the_pet_carries_the_window_over_the_edge_and_back(self):
        self.point_at_the_pet(self.left)
        self.x.run(["xdotool", "mousedown", "1"])
        try:
            self.recorder.wait_for("mousedown", after=self.started)
            rx, ry, _, _ = self.work(self.right)
            over = (self.right.frame[0] + 120, self.right.frame[1] + 500)
            self.x.move_pointer(self.left.frame[2] - 5, over[1])
            self.x.move_pointer(*over)
            self.wait_frame(self.right, "the window on the right monitor")
            self.assertEqual(self.recorder.wait_for("moved", after=self.started), {"x": over[0] - rx, "y": over[1] - ry})
            back = (self.left.frame[2] - 300, self.left.frame[1] + 400)
            self.x.move_pointer(*back)
            self.wait_frame(self.left, "the window back on the left monitor")
            lx, ly, _, _ = self.work(self.left)
            self.recorder.wait_for("moved", lambda d: d == {"x": back[0] - lx, "y": back[1] - ly}, after=self.started)
        finally:
            self.x.run(["xdotool", "mouseup", "1"])
        moved = [e for e in self.recorder.events("moved") if e["at"] >= self.started]
        self.assertEqual(len(moved), 2)

    # --- How it stacks and takes the keyboard

    def test_a_tray_action_shows_the_pet_taking_events_and_the_keyboard(self):
        parked = self.park_beside_the_pet()
        self.work_in_another_application()
        self.menu.click(HIDE)
        wait_until(lambda: not self.viewable(self.window), 10, "the pet window to go")
        self.menu.click("衣橱换装")
        self.recorder.wait_for("tray", lambda d: d == {"action": "open-wardrobe"}, after=self.started)
        wait_until(lambda: self.viewable(self.window), 10, "the pet window to come back")
        wait_until(self.takes_clicks, 10, "the window to take events")
        self.wait_frame(self.left)
        # The keyboard came with the action, before any click on the pet could bring it.
        self.type_into_the_page()
        # Until the pointer moves, the click is the page's, wherever it is.
        self.x.click()
        x, y, _, _ = self.work(self.left)
        self.recorder.wait_for("mousedown", lambda d: d == {"x": parked[0] - x, "y": parked[1] - y, "button": 0},
                               after=self.started)

    def test_the_pet_stays_above_a_window_raised_after_it(self):
        self.needs_window_manager()
        x, y, w, h = self.work(self.left)
        other = ClickCatcher(self.x.env(), x, y, w, h, title="raised")
        self.addCleanup(other.stop)
        raised = wait_until(lambda: (self.x.windows("^raised$") or [None])[0], 10, "the other window")
        self.x.run(["xdotool", "windowactivate", "--sync", str(raised)], check=False)
        self.x.run(["xdotool", "windowraise", str(raised)])
        settle(1)
        order = x11.stacking(self.x.name)
        self.assertGreater(order.index(x11.toplevel(self.x.name, self.window)),
                           order.index(x11.toplevel(self.x.name, raised)))
        self.point_at_the_pet(self.left)
        self.x.click()
        self.recorder.wait_for("mousedown", after=self.started)
        self.assertEqual(other.clicks(), [])

    def test_the_pet_stays_visible_on_another_workspace(self):
        self.needs_window_manager()
        compositing = self.window_manager in COMPOSITING
        x, y, w, h = self.work(self.left)
        empty, walked = (x + w // 2, y + 200), (x + 360, y + h - 60)
        if compositing:
            self.walk_the_square(300)
            self.wait_drawn("the pet drawn on the first workspace", walked, SQUARE_COLOUR, empty, BENEATH)
        self.x.run(["xdotool", "set_desktop", "1"])
        try:
            wait_until(lambda: "= 1" in self.x.run(["xprop", "-root", "_NET_CURRENT_DESKTOP"]).stdout, 10,
                       "the second workspace")
            self.assertTrue(self.viewable(self.window))
            self.assertEqual(self.geometry(), self.work(self.left))
            # The window beneath belongs to the first workspace and goes with it; the pet stays.
            if compositing:
                self.wait_drawn("the pet drawn without the window beneath it",
                                walked, SQUARE_COLOUR, empty, lambda c: not close(c, BENEATH))
                self.walk_the_square(100)
            else:
                wait_until(lambda: not self.viewable(self.beneath_window()), 10, "the window beneath to go")
            self.point_at_the_pet(self.left)
        finally:
            self.x.run(["xdotool", "set_desktop", "0"])
            self.walk_the_square(100)
        wait_until(lambda: self.viewable(self.beneath_window()), 10, "the first workspace again")

    def walk_the_square(self, left):
        """Moves the probe page's square to `left` points from the window's left edge."""
        self.recorder.run_in_page(f"document.getElementById('target').style.left = '{left}px'; true")

    def drawn(self, *points_and_colours):
        """Whether a screenshot shows each point in its colour (or passing its test)."""
        pairs = list(zip(points_and_colours[0::2], points_and_colours[1::2]))
        self.seen = list(zip([p for p, _ in pairs], x11.colours(self.x.name, [p for p, _ in pairs])))
        return all(want(seen) if callable(want) else close(seen, want) for (_, seen), (_, want) in zip(self.seen, pairs))

    def wait_drawn(self, what, *points_and_colours):
        try:
            wait_until(lambda: self.drawn(*points_and_colours), 15, what)
        except AssertionError as e:
            raise AssertionError(f"{e}: the screen shows {self.seen}") from None

    def beneath_window(self):
        return self.x.windows("^beneath$", visible=False)[0]

    def keyboard_with(self, window):
        return x11.toplevel(self.x.name, x11.input_focus(self.x.name)) == x11.toplevel(self.x.name, window)

    def work_in_another_application(self):
        """Gives the window beneath the keyboard, asked of the window manager or without one
        given straight away, and types in it: the user's last action is another
        application's."""
        other = self.beneath_window()
        self.x.run(["xdotool", "windowactivate" if self.wm else "windowfocus", "--sync", str(other)], check=False)
        wait_until(lambda: self.keyboard_with(other), 10, "the other application to have the keyboard")
        self.x.run(["xdotool", "type", "x"])

    def type_into_the_page(self, also=""):
        """Types into the page's field, focused in the page (and `also` run there), once the
        pet window has the keyboard."""
        self.recorder.run_in_page(f"var t = document.getElementById('text'); t.value = ''; t.focus(); {also} true")
        wait_until(lambda: self.keyboard_with(self.window), 10, "the pet window to have the keyboard")
        self.x.run(["xdotool", "type", "--delay", "50", "moku"])
        wait_until(lambda: self.recorder.run_in_page("document.getElementById('text').value") == "moku", 10,
                   "the typed text in the page's field")

    def test_focus_window_gives_the_page_the_keyboard(self):
        self.work_in_another_application()
        self.type_into_the_page("mokuDesktop.focusWindow();")

    # --- What it looks like

    def test_where_the_page_draws_nothing_what_lies_beneath_shows(self):
        if self.window_manager not in COMPOSITING:
            self.skipTest("without a compositing manager nothing is drawn through a window")
        x, y, w, h = self.work(self.left)
        bottom, empty = y + h - 60, (x + w // 2, y + 200)
        home, away = (x + 160, bottom), (x + 560, bottom)
        # The pet walks off and back: drawn where it is, nothing of it left where it was, and
        # the window beneath seen through the rest, neither black nor white.
        try:
            for left, here, there in ((500, away, home), (100, home, away)):
                self.walk_the_square(left)
                self.wait_drawn(f"the square drawn at {here} only", here, SQUARE_COLOUR, there, BENEATH, empty, BENEATH)
        finally:
            self.walk_the_square(100)
        # No shadow: on the other monitor, the pet leaves the window beside it as it is.
        self.menu.click(SWITCH)
        self.wait_frame(self.right)
        beside = [(self.right.frame[0] - d, self.right.frame[1] + 300) for d in (1, 4, 12)]
        self.wait_drawn("the window beside the pet without a shadow", *[v for p in beside for v in (p, BENEATH)])

    # --- A new window manager

    def test_the_window_keeps_its_place_and_manners_when_the_window_manager_restarts(self):
        self.needs_window_manager()
        self.menu.click(SWITCH)
        self.wait_frame(self.right)
        self.wm.restart()
        settle(2)
        self.wait_frame(self.right, "the window on the right monitor under the new window manager")
        self.assertIn("_NET_WM_STATE_ABOVE", self.properties("_NET_WM_STATE"))
        self.assertIn(f"= {STICKY_DESKTOP}", self.properties("_NET_WM_DESKTOP"))
        self.point_at_the_pet(self.right)

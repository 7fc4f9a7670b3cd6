"""The pet in a Wayland session, under a compositor started headless: the pointer comes from
another program's window (a native Wayland one, or an X11 one through Xwayland) onto the
pet; a click on the pet reaches the page, one beside it the window beneath; a focused
window does not cover the pet; starting the pet leaves the keyboard where it was; the pet
dragged across the output, or onto the next output, takes the mouse where it now is. One
compositor and one pet per class."""
import time

from .app import MokuBundle, MokuProcess, moku_env, wait_until
from .compositors import start_compositor
from .desktop import Home
from .helpers import ClickCatcher
from .recorder import Recorder

# The probe page's square, moved by a drag of its own and telling the shell where it takes
# the mouse. Its left edge is `left` page pixels from the window's left.
_REGION_PAGE = """
(function () {
  var target = document.getElementById('target'), drag = null;
  window.__mokuHitTest = undefined;
  window.__mokuHitRegion = function () {
    var r = target.getBoundingClientRect();
    return [[r.left, r.top, r.width, r.height]];
  };
  if (window.dragInstalled) return true;
  window.dragInstalled = true;
  target.addEventListener('mousedown', function (e) {
    drag = { x: e.clientX, left: target.offsetLeft };
  });
  window.addEventListener('mousemove', function (e) {
    if (drag) target.style.left = (drag.left + e.clientX - drag.x) + 'px';
  });
  window.addEventListener('mouseup', function () {
    if (drag) report('dropped', { left: target.offsetLeft });
    drag = null;
  });
  return true;
})()
"""
# The same square for a page that answers only the point question.
_POINT_PAGE = """
window.__mokuHitRegion = undefined;
window.__mokuHitTest = function (x, y) {
  var r = document.getElementById('target').getBoundingClientRect();
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
};
true
"""
SQUARE = 120  # the probe page's square, at the bottom-left, 100 pixels from the left edge


class WaylandSession:
    """A compositor, a native window the user types in, and the pet, for a unittest.TestCase
    whose `compositor` is "sway", "kwin", "mutter" or "gnome-shell"; `not_yet` names the
    checks that do not hold yet under it, each with what was seen."""
    compositor = None
    not_yet = {}
    outputs = ("1280x800",)  # left to right; the window beneath and the pet start on the first

    def not_yet_under_this_compositor(self, check):
        if check in self.not_yet:
            self.skipTest(f"not yet under {self.compositor}: {self.not_yet[check]}")

    @classmethod
    def setUpClass(cls):
        try:
            cls._set_up_session()
        except BaseException:
            cls.doClassCleanups()
            raise

    @classmethod
    def compositor_options(cls):
        """What start_compositor takes besides the outputs (gnome-shell's extensions)."""
        return {}

    @classmethod
    def start_pet(cls):
        """Starts the pet in the session; answers the process it started."""
        return MokuProcess(cls.bundle, moku_env(cls.home.env(), cls.desktop.env()))

    @classmethod
    def _set_up_session(cls):
        cls.recorder = Recorder()
        cls.addClassCleanup(cls.recorder.close)
        cls.bundle = MokuBundle("probe", cls.recorder.url)
        cls.addClassCleanup(cls.bundle.remove)
        cls.desktop = start_compositor(cls.compositor, *cls.outputs, **cls.compositor_options())
        cls.addClassCleanup(cls.desktop.stop)
        cls.home = Home()
        cls.addClassCleanup(cls.home.remove)
        _, _, cls.width, cls.height = cls.desktop.output_frames()[0]
        # A native window the user is typing in, before the pet starts.
        cls.typing = cls.catcher("wayland", "typing")
        cls.desktop.pointer.move(cls.width // 2, cls.height // 2)
        cls.desktop.pointer.click()
        # A seat without a keyboard gives no window the keyboard: nothing to take then.
        try:
            wait_until(lambda: cls.typing.focus_changes()[-1:] == ["in"], 10, "the native window to have the keyboard")
            cls.has_keyboard = True
        except AssertionError:
            cls.has_keyboard = False

        cls.moku = cls.start_pet()
        cls.addClassCleanup(cls.moku.stop)
        cls.recorder.wait_for("ready", timeout=60)
        # The pet's window is up and its first input region given (the page answered a
        # question since): had it taken the keyboard, the window typed in has heard so.
        cls.recorder.run_in_page(_REGION_PAGE)
        cls.recorder.run_in_page("window.__mokuHitRegion = (function (f) { return function () {"
                                 " if (!window.asked) { window.asked = true; report('asked', {}); } return f(); }; })"
                                 "(window.__mokuHitRegion); true")
        cls.recorder.wait_for("asked", timeout=30)
        cls.focus_after_start = cls.typing.focus_changes()

    @classmethod
    def catcher(cls, backend, title, cleanup=None):
        """A window of another program, as large as the output, for the compositor to place;
        closed by `cleanup` (the class's by default)."""
        env = dict(cls.desktop.env(), GDK_BACKEND=backend)
        window = ClickCatcher(env, 0, 0, cls.width, cls.height, colour="#3366cc", title=title)
        (cleanup or cls.addClassCleanup)(window.stop)
        return window

    def setUp(self):
        self.recorder.run_in_page(_REGION_PAGE)
        self.recorder.run_in_page("document.getElementById('target').style.left = '100px'; true")
        self.started = time.monotonic()

    def tearDown(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result and any(test is self for test, _ in result.failures + result.errors):
            print(f"\n--- moku\n{self.moku.log()[-4000:]}\n--- {self.compositor}\n{self.desktop.output()[-4000:]}")
            if self.compositor == "sway":
                for node in self.desktop.views():
                    print(f"--- sway has {node.get('name')!r} at {node['rect']}, focused: {node.get('focused')}")

    # --- Where things are, in layout pixels: the pet's window covers the whole output

    def on_the_pet(self, left=100):
        return left + SQUARE // 2, self.height - SQUARE // 2

    def beside_the_pet(self):
        # Inside the left half: sway was seen to shrink a floating X11 window that covered the
        # output back to the half it had been tiled to, and the click must still land on it.
        return self.width * 3 // 8, self.height // 3

    def presses_on_the_page(self):
        return [e for e in self.recorder.events("mousedown") if e["at"] >= self.started]

    def click_until(self, at, reached, what, timeout=20):
        """Moves the pointer to `at` and clicks, again until `reached()` holds: the region
        follows the pet a tick after the page moved it, and the compositor reads it at the
        window's next frame."""
        deadline = time.monotonic() + timeout
        while True:
            self.glide_to(at)
            # Arriving from a pixel away: a move to where the pointer already is tells nobody.
            self.desktop.pointer.move(at[0] + 1, at[1])
            self.desktop.pointer.move(*at)
            self.desktop.pointer.click()
            try:
                return wait_until(reached, 1.5, what)
            except AssertionError:
                if time.monotonic() > deadline:
                    raise

    def glide_to(self, at, steps=5):
        """Moves the pointer from where it is towards `at` in a few steps, as a hand does: under
        mutter, a pointer that jumped straight from an X11 window onto a native one and clicked
        at once could send the click to the X11 window."""
        start = getattr(self.desktop.pointer, "position", None)
        if not start:
            return
        for step in range(1, steps):
            point = (start[0] + (at[0] - start[0]) * step // steps, start[1] + (at[1] - start[1]) * step // steps)
            try:
                self.desktop.pointer.move(*point)
            except AssertionError:
                continue  # between outputs of different heights: no monitor there
            time.sleep(0.02)

    # --- Per compositor

    def sway_rect(self, title):
        """Where sway has the window titled `title`, or None."""
        for node in self.desktop.views():
            if node.get("name") == title:
                r = node["rect"]
                return r["x"], r["y"], r["width"], r["height"]
        return None

    def raise_window(self, window, title):
        """Brings `window` to the front and gives it the keyboard, as a user's click would."""
        if self.compositor == "sway":
            # Floating over the whole output, where sway would otherwise tile it beside the others.
            command = f'[title="^{title}$"] floating enable, resize set {self.width} {self.height}, ' \
                      f'move position 0 0, focus'
            # An X11 window may answer the resize late, or with the size it had tiled: asked
            # again until it covers the output.
            wait_until(lambda: self.desktop.swaymsg(command, check=False).returncode == 0
                       and self.sway_rect(title) == (0, 0, self.width, self.height), 15, f"sway to float {title} over the output")
        # KWin puts a new window in front and gives it the keyboard; mutter (and GNOME Shell on
        # it) puts it in front and keeps the keyboard where the user had it (the test's windows
        # carry no activation).
        if self.has_keyboard and self.compositor not in ("mutter", "gnome-shell"):
            wait_until(lambda: window.focus_changes()[-1:] == ["in"], 15, f"{title} to have the keyboard")


class WaylandSuite(WaylandSession):
    """Clicks, stacking, the keyboard and a drag on one output."""

    # --- The checks

    def check_clicks_from(self, beneath):
        """The pointer comes from `beneath` onto the pet: a click there reaches the page; one
        beside the pet reaches `beneath`, and not the page."""
        self.desktop.pointer.move(*self.beside_the_pet())
        before = len(beneath.clicks())
        try:
            self.click_until(self.on_the_pet(), self.presses_on_the_page, "a click on the pet to reach the page")
        except AssertionError as failure:
            # Clicks that reached the window beneath tell of a region the compositor kept; none
            # there, of clicks lost on the way to the page.
            raise AssertionError(f"{failure}; meanwhile the window beneath got {len(beneath.clicks()) - before} "
                                 f"clicks, the page {len(self.recorder.events('mousedown'))} presses in all") from None
        pressed = len(self.presses_on_the_page())
        self.click_until(self.beside_the_pet(), lambda: len(beneath.clicks()) > before,
                         "a click beside the pet to reach the window beneath")
        self.assertEqual(len(self.presses_on_the_page()), pressed)

    def test_a_click_on_the_pet_reaches_it_and_one_beside_it_the_native_window_beneath(self):
        self.not_yet_under_this_compositor("native")
        self.check_clicks_from(self.typing)

    def test_the_same_from_an_x11_window_beneath(self):
        self.not_yet_under_this_compositor("x11")
        x11 = self.catcher("x11", "x11-beneath", self.addCleanup)
        self.raise_window(x11, "x11-beneath")
        self.check_clicks_from(x11)

    def test_a_page_that_answers_only_points_is_clickable_and_lets_clicks_through_beside(self):
        self.not_yet_under_this_compositor("points")
        self.recorder.run_in_page(_POINT_PAGE)
        self.check_clicks_from(self.typing)

    def test_a_focused_window_over_the_pet_does_not_cover_it(self):
        cover = self.catcher("wayland", "cover", self.addCleanup)
        self.raise_window(cover, "cover")
        before = len(cover.clicks())
        self.click_until(self.on_the_pet(), self.presses_on_the_page, "a click on the pet to reach the page")
        self.assertEqual(len(cover.clicks()), before)

    def test_starting_the_pet_leaves_the_keyboard_with_the_window_typed_in(self):
        if not self.has_keyboard:
            self.skipTest(f"the seat of headless {self.compositor} has no keyboard")
        self.assertEqual(self.focus_after_start, ["in"])

    def test_a_window_opened_while_the_pet_is_up_gets_the_keyboard_and_the_clicks(self):
        # The pet's window covers the work area in front of the others: mutter opens a new window
        # that an "above" window covers behind the focused one, without the keyboard.
        opened = self.catcher("wayland", "opened", self.addCleanup)
        if self.compositor == "sway":
            self.raise_window(opened, "opened")  # over the whole output, not tiled beside the others
        if self.has_keyboard:
            wait_until(lambda: opened.focus_changes()[-1:] == ["in"], 15, "the new window to have the keyboard")
        # The compositor may tell the window of the keyboard before it restacks the windows: a
        # click that came first would land on (and raise) the window beneath.
        time.sleep(0.5)
        self.click_until(self.beside_the_pet(), lambda: opened.clicks(), "a click beside the pet to reach the new window")

    def test_the_page_gets_the_keyboard_when_it_asks_and_the_window_the_user_turns_to_keeps_it(self):
        if not self.has_keyboard:
            self.skipTest(f"the seat of headless {self.compositor} has no keyboard")
        self.not_yet_under_this_compositor("keyboard_back")
        typing_has_it = lambda: self.typing.focus_changes()[-1:] == ["in"]
        self.click_until(self.beside_the_pet(), typing_has_it, "the window beneath to have the keyboard")
        self.recorder.run_in_page("mokuDesktop.focusWindow(); true")
        wait_until(lambda: self.typing.focus_changes()[-1:] == ["out"], 10, "the pet to take the keyboard")
        # And keeps it until the user turns elsewhere.
        taken = len(self.typing.focus_changes())
        time.sleep(1)
        self.assertEqual(self.typing.focus_changes()[taken:], [], "the keyboard went back without a click")
        self.click_until(self.beside_the_pet(), typing_has_it, "the window the user clicked to have the keyboard back")
        # The pet asks for no keyboard again once it lost it: nothing takes it back.
        time.sleep(1)
        self.assertTrue(typing_has_it(), self.typing.focus_changes())

    def test_the_pet_dragged_to_the_other_side_takes_clicks_there(self):
        self.not_yet_under_this_compositor("drag")
        start = self.on_the_pet()
        self.click_until(start, self.presses_on_the_page, "a click on the pet to reach the page")
        far = self.width - 200
        pressed_at = time.monotonic()
        self.desktop.pointer.move(*start)
        self.desktop.pointer.press()
        for step in range(1, 11):
            self.desktop.pointer.move(start[0] + (far - start[0]) * step // 10, start[1])
            time.sleep(0.05)
        self.desktop.pointer.release()
        # Reports travel on their own: the click's drop may arrive after the drag began.
        dropped = self.recorder.wait_for("dropped", lambda d: d["left"] > self.width // 2, after=pressed_at)["left"]
        pressed = len(self.presses_on_the_page())
        self.click_until(self.on_the_pet(dropped), lambda: len(self.presses_on_the_page()) > pressed,
                         "a click on the moved pet to reach the page")
        before = len(self.typing.clicks())
        self.click_until(start, lambda: len(self.typing.clicks()) > before,
                         "a click where the pet was to reach the window beneath")


class WaylandOutputsSuite(WaylandSession):
    """The pet dragged from the first output onto the second."""
    outputs = ("1280x800", "1024x768")

    def pointer_may_need_to_cross_in_after_the_drag(self):
        """Where the compositor is known to lose the pointer's focus when a window moves beneath
        a held button, the check accepts what the user then does; README says where."""
        return False

    def test_the_pet_dragged_onto_the_next_output_takes_clicks_there(self):
        self.not_yet_under_this_compositor("outputs")
        left, top, width, height = self.desktop.output_frames()[1]
        start = self.on_the_pet()
        self.click_until(start, self.presses_on_the_page, "a click on the pet to reach the page")
        pressed_at = time.monotonic()
        self.desktop.pointer.move(*start)
        self.desktop.pointer.press()
        # To the edge of the first output, then over it.
        edge, over = (left - 10, 400), (left + 300, 400)
        for step in range(1, 11):
            self.desktop.pointer.move(start[0] + (edge[0] - start[0]) * step // 10,
                                      start[1] + (edge[1] - start[1]) * step // 10)
            time.sleep(0.05)
        self.desktop.pointer.move(*over)
        # The pet's window is now the next output's: the page is told of the move, from the
        # new area's top-left corner, and of its new size when it has another.
        self.assertEqual(self.recorder.wait_for("moved", after=pressed_at), {"x": over[0] - left, "y": over[1] - top})
        if (width, height) != (self.width, self.height):
            self.recorder.wait_for("resize", lambda d: d == {"width": width, "height": height}, after=pressed_at)
        self.desktop.pointer.release()
        self.recorder.run_in_page("window.dispatchEvent(new MouseEvent('mouseup'));"
                                  "document.getElementById('target').style.left = '100px'; true")
        pressed = len(self.presses_on_the_page())
        on_the_moved_pet = (left + 100 + SQUARE // 2, top + height - SQUARE // 2)
        reached = lambda: len(self.presses_on_the_page()) > pressed
        what = "a click on the pet on the next output"
        if not self.pointer_may_need_to_cross_in_after_the_drag():
            self.click_until(on_the_moved_pet, reached, what)
        else:
            try:
                self.click_until(on_the_moved_pet, reached, what, timeout=5)
            except AssertionError:
                # What a user does when the pet does not answer: out of its window and back.
                for point in ((self.width // 2, 400), (self.width - 100, 400), (left + 50, 400)):
                    self.desktop.pointer.move(*point)
                    time.sleep(0.05)
                self.click_until(on_the_moved_pet, reached, what + " once the pointer left its window and came back")
        before = len(self.typing.clicks())
        self.click_until(start, lambda: len(self.typing.clicks()) > before,
                         "a click where the pet was to reach the window beneath")

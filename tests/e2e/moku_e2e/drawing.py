"""What the pet's window shows while its page changes only a little: the default pet with the
work assistant's panel open from the tray, its note field holding the caret. Screenshots
taken 0.5 s, 2 s and 5 s after a first one must still show the pet and the panel whole,
with the caret blinking, after typing, and while the pet walks. One desktop and one pet per
class; the class gives the desktop (`_start_desktop`, which may use the bundle), its
screenshots and its keyboard, and may start Moku its own way (`_start_moku`).
The screenshots stay in MOKU_E2E_SHOTS when it is set."""
import os
import subprocess
import tempfile
import time

from .app import MokuBundle, MokuProcess, moku_env, wait_until
from .default_page import probe_the_default_page
from .desktop import Bus, Home
from .recorder import Recorder
from .tray import StatusNotifierWatcher, TrayHost

ASSISTANT = "工作助手与每日战报"
AFTER = (0.5, 2, 5)  # seconds after the first screenshot that the later ones are taken
# Extra screenshots over a whole blink of the caret (GTK's is 1.2 s), so that it is seen
# both shown and hidden: the screen did change meanwhile.
BLINK = (0.75, 1.0, 1.25, 1.5)
# Pixels a screenshot may differ from the first by: the caret, a few pixels wide and a line
# tall. A panel or pet lost costs thousands.
CARET = 150
FUZZ = "8%"  # colours this close count as the same: the X server and grim round alike

_PANEL = "document.querySelector('[data-panel=\"assistant\"]')"
_RECT = "(function (r) { return [r.left, r.top, r.width, r.height]; })(%s.getBoundingClientRect())"


def _crop(path, region):
    x, y, w, h = (int(round(v)) for v in region)
    return f"{path}[{w}x{h}+{x}+{y}]"


def changed_pixels(first, second, region=None):
    """How many pixels differ between two screenshots, in `region` (x, y, width, height) when given."""
    a, b = (_crop(p, region) if region else p for p in (first, second))
    done = subprocess.run(["compare", "-metric", "AE", "-fuzz", FUZZ, a, b, "null:"], capture_output=True, text=True)
    if done.returncode not in (0, 1):
        raise AssertionError(f"compare failed: {done.stderr.strip()}")
    return int(float(done.stderr.split()[0]))


def drawn_pixels(path, region, background):
    """How many pixels of `region` show something other than `background` (an ImageMagick colour)."""
    done = subprocess.run(["convert", _crop(path, region), "+repage", "-fuzz", FUZZ, "-fill", "black", "-opaque",
                           background, "-fill", "white", "+opaque", "black", "-format", "%[fx:mean*w*h]", "info:"],
                          capture_output=True, text=True, check=True)
    return int(round(float(done.stdout.strip())))


def colour_at(path, x, y):
    done = subprocess.run(["convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"], capture_output=True,
                          text=True, check=True)
    return done.stdout.strip()


class OnACompositor:
    """For a DrawingSuite whose `desktop` is a compositor started for it: Moku takes its
    environment, and it takes the screenshots."""

    @classmethod
    def moku_env(cls):
        return cls.desktop.env()

    def screenshot(self, path):
        self.desktop.screenshot(path)


class DrawingSuite:
    """Mixed into a unittest.TestCase; the class starts its desktop in `_start_desktop` and
    gives `screenshot(path)`, `type_text(text)` and `moku_env()`."""

    @classmethod
    def setUpClass(cls):
        try:
            cls._set_up()
        except BaseException:
            cls.doClassCleanups()
            raise

    @classmethod
    def _set_up(cls):
        # Kept in MOKU_E2E_SHOTS when it names a folder, to look at; otherwise gone with the class.
        kept = os.environ.get("MOKU_E2E_SHOTS")
        if kept:
            os.makedirs(kept, exist_ok=True)
        cls.shots = tempfile.mkdtemp(prefix=f"drawing-{cls.__name__}-", dir=kept or None)
        if not kept:
            cls.addClassCleanup(subprocess.run, ["rm", "-rf", cls.shots])
        cls.recorder = Recorder()
        cls.addClassCleanup(cls.recorder.close)
        cls.bundle = MokuBundle(None, cls.recorder.url)
        cls.addClassCleanup(cls.bundle.remove)
        # The pet stays where it is unless a test walks it: the caret is then all that changes.
        probe_the_default_page(cls.bundle, cls.recorder.url, walk=False)
        cls._start_desktop()
        cls.home = Home()
        cls.addClassCleanup(cls.home.remove)
        address = cls._session_bus()
        cls.watcher = StatusNotifierWatcher(cls.moku_env(), address)
        cls.addClassCleanup(cls.watcher.stop)
        cls.host = TrayHost(address)
        cls.addClassCleanup(cls.host.close)
        cls.moku = cls._start_moku(moku_env(cls.home.env(), cls.moku_env(), DBUS_SESSION_BUS_ADDRESS=address))
        cls.addClassCleanup(cls.moku.stop)
        cls.recorder.wait_for("ready", timeout=60)
        cls.menu = cls.host.wait_for_item(owner_pid=cls.moku.pid, timeout=30).menu()

    @classmethod
    def _session_bus(cls):
        """The address of the session bus Moku and the tray are on: a bus of the class's own."""
        bus = Bus()
        cls.addClassCleanup(bus.stop)
        return bus.address

    @classmethod
    def _start_moku(cls, env):
        """Starts Moku; answers the process that shows the pet."""
        return MokuProcess(cls.bundle, env)

    def setUp(self):
        self.recorder.run_in_page("clearInterval(window.keepWalking); Moku.ui.close(); Moku.pet.hold('test');"
                                  "document.querySelector('.notes').value = ''; Moku.store.notes.text = '';"
                                  "Moku.store.saveNotes(); true")
        self.count = 0

    def tearDown(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result and any(test is self for test, _ in result.failures + result.errors):
            print(f"\n--- moku\n{self.moku.log()[-3000:]}")

    # --- The page and the screen

    def page_rect(self, expression):
        return self.recorder.run_in_page(_RECT % expression)

    def pet_rect(self):
        r = self.recorder.run_in_page("Moku.pet.rect()")
        return [r["x"], r["top"], r["w"], r["h"]]

    def on_screen(self, rect):
        """A rectangle of the page in screen pixels."""
        return [rect[0] + self.origin[0], rect[1] + self.origin[1], rect[2], rect[3]]

    def shoot(self, name):
        """A screenshot, and the time it was taken."""
        self.count += 1
        path = os.path.join(self.shots, f"{self._testMethodName}-{self.count:02d}-{name}.png")
        self.screenshot(path)
        return path, time.monotonic()

    def open_the_assistant(self):
        """Opens the panel as the user does, from the tray, and waits until its note field has
        the caret in a window that has the keyboard; the first screenshot that shows the pet
        and the panel then, and the time it was taken."""
        self.menu.click(ASSISTANT)
        wait_until(lambda: self.recorder.run_in_page(
            f"!{_PANEL}.hidden && document.activeElement === document.querySelector('.notes') && document.hasFocus()"),
            15, "the note field to have the caret in a focused window")
        self.panel = self.on_screen(self.page_rect(_PANEL))
        self.notes = self.on_screen(self.page_rect("document.querySelector('.notes')"))
        return self.first_shot("panel", self.shows_the_pet_and_the_panel)

    def first_shot(self, name, shows):
        """The first screenshot for which `shows(path)` holds and that shows what the one before
        it did, but for the caret (the page has finished drawing it), and the time it was taken."""
        seen = []

        def look():
            shot = self.shoot(name)
            seen.append(shot[0])
            before = seen[-2] if len(seen) > 1 else None
            return shot if shows(shot[0]) and before and changed_pixels(before, shot[0]) <= CARET else None
        try:
            return wait_until(look, 15, f"a screenshot that shows the {name}")
        except AssertionError as e:
            raise AssertionError(f"{e}: the last one is {seen[-1] if seen else None}") from None

    def shots_after(self, first, times):
        """Screenshots taken `times` seconds after `first` (a shot and its time), as (seconds, path)."""
        taken = []
        for at in sorted(times):
            time.sleep(max(0.0, first[1] + at - time.monotonic()))
            taken.append((at, self.shoot(f"{at}s")[0]))
        return taken

    def shows_the_pet_and_the_panel(self, shot):
        """Whether `shot` shows the panel and the pet where the page has them."""
        self.background = colour_at(shot, 2, 2)
        pet = self.on_screen(self.pet_rect())
        panel_drawn, pet_drawn = (drawn_pixels(shot, r, self.background) for r in (self.panel, pet))
        # The panel is a filled card; the pet a round puff in its square.
        return panel_drawn > 0.9 * self.panel[2] * self.panel[3] and pet_drawn > 0.3 * pet[2] * pet[3]

    def assert_whole(self, first, taken):
        """Every screenshot shows what the first did, but for the caret, and the caret blinked
        meanwhile (the page kept drawing new frames)."""
        changes = {at: changed_pixels(first, shot) for at, shot in taken}
        lost = {at: n for at, n in changes.items() if n > CARET}
        self.assertFalse(lost, f"pixels changed since the first screenshot {first}: {changes}")
        caret = [changed_pixels(first, shot, self.notes) for _, shot in taken]
        self.assertTrue(any(caret), f"the caret never blinked in the note field: {changes}")

    # --- The three cases

    def test_a_blinking_caret_leaves_the_pet_and_the_panel_drawn(self):
        first = self.open_the_assistant()
        self.assert_whole(first[0], self.shots_after(first, AFTER + BLINK))

    def test_after_typing_the_pet_and_the_panel_stay_drawn(self):
        empty, _ = self.open_the_assistant()
        # The pet cheers at typing for a moment, from a notice that may come a little after the
        # keys: the screen is compared once its face has been back for longer than a cheer lasts.
        self.recorder.run_in_page("window.faceChangedAt = performance.now(); new MutationObserver(function () {"
                                  " window.faceChangedAt = performance.now(); }).observe(document.getElementById('pet'),"
                                  " { attributes: true, attributeFilter: ['data-face'] }); true")
        self.type_text("moku")
        wait_until(lambda: self.recorder.run_in_page("document.querySelector('.notes').value") == "moku", 15,
                   "the typed text in the note field")
        wait_until(lambda: self.recorder.run_in_page("document.getElementById('pet').dataset.face === 'normal' &&"
                                                     " performance.now() - window.faceChangedAt > 2000"), 15,
                   "the pet's face to be back after cheering at the typing")
        # The word reached the screen: more pixels of letters than a caret has.
        first = self.first_shot("word", lambda shot: changed_pixels(empty, shot, self.notes) > CARET // 2)
        self.assert_whole(first[0], self.shots_after(first, AFTER + BLINK))

    def test_while_the_pet_walks_the_panel_stays_drawn_and_the_pet_whole(self):
        first = self.open_the_assistant()
        pet = self.pet_rect()
        # The pet strolls off beneath the open panel, again and again, for the whole time.
        self.recorder.run_in_page("Moku.pet.release('test'); Moku.pet.release('panel'); Moku.store.settings.walk = true;"
                                  "window.keepWalking = setInterval(function () { Moku.pet.walk(); }, 200); true")
        taken = self.shots_after(first, AFTER)
        moved = self.pet_rect()
        self.recorder.run_in_page("clearInterval(window.keepWalking); Moku.store.settings.walk = false; true")
        self.assertNotEqual(moved[0], pet[0], "the pet did not walk")
        # The band the pet walks in: the whole width of the window from a little above the
        # pet's square down to the bottom edge, below the panel.
        band = self.on_screen([0, pet[1] - 8, self.width, pet[3] + 8])
        still = drawn_pixels(first[0], band, self.background)
        for at, shot in taken:
            panel = changed_pixels(first[0], shot, self.panel)
            self.assertLessEqual(panel, CARET, f"the panel changed by {panel} pixels after {at} s: {shot}")
            walking = drawn_pixels(shot, band, self.background)
            # Its feet paddle and it bobs, but it is one whole pet: not lost, nor left behind in copies.
            self.assertGreater(walking, 0.7 * still, f"the walking pet is not whole after {at} s: {shot}")
            self.assertLess(walking, 1.4 * still, f"the walking pet left copies after {at} s: {shot}")

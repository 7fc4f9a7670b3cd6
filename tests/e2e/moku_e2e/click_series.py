"""Series of clicks beside the pet, with the page still and while it draws frames, for a
Wayland session whose pet is an X11 window on Xwayland: each click must reach the window
beneath on its own (none is repeated), the page must hear none of them, and the keyboard
must stay with the window beneath (a click that reached the pet's window instead would
also have handed the keyboard to it). The pet itself still takes its clicks."""
import time

from .app import wait_until

# A spot inside the pet that changes colour every frame, so the page draws frames for as
# long as it runs without moving the pet or its input region.
_ANIMATE = """
(function () {
  var spot = document.getElementById('spot');
  if (!spot) {
    spot = document.createElement('div');
    spot.id = 'spot';
    spot.style.cssText = 'position: absolute; left: 40px; top: 40px; width: 40px; height: 40px';
    document.getElementById('target').appendChild(spot);
  }
  window.framesDrawn = 0;
  window.animating = true;
  function frame() {
    if (!window.animating) return;
    window.framesDrawn++;
    spot.style.background = window.framesDrawn % 2 ? '#ffffff' : '#000000';
    setTimeout(function () { requestAnimationFrame(frame); }, __PAUSE__);
  }
  requestAnimationFrame(frame);
  return true;
})()
"""
# About 20 frames a second, as the default pet draws while it walks. (At 60 a second the
# page alone takes a core under WebKit 2.50 without a GPU, and a 2-core machine running GNOME
# Shell beside it is then starved: see README, "GNOME".)
FRAME_PAUSE_MS = 40
_STOP = "window.animating = false; report('frames', { drawn: window.framesDrawn }); true"

REACH_TIMEOUT = 3.0  # a click that has not reached its window by then went elsewhere


class ClickSeries:
    """For a WaylandSession: `check_click_series(beneath)`."""
    still_clicks = 20
    animated_clicks = 20
    animated_seconds = 30

    def beside_the_pet_at(self, i):
        """Points beside the pet, a few pixels apart, in the window beneath's left half."""
        x, y = self.beside_the_pet()
        return x - 40 + (i % 9) * 10, y - 40 + (i // 9 % 9) * 10

    def click_once(self, at):
        # Gliding there (a pointer that jumped from an X11 window onto the pet's native one and
        # clicked at once sent the click to the X11 window 1 time in 6 under mutter; gliding,
        # 12 of 12 reached the pet), arriving from a pixel away: a move to where the pointer
        # already is tells nobody.
        self.glide_to(at)
        self.desktop.pointer.move(at[0] + 1, at[1])
        self.desktop.pointer.move(*at)
        self.desktop.pointer.click()

    def reached(self, count, before):
        try:
            wait_until(lambda: count() > before, REACH_TIMEOUT, "the click")
            return True
        except AssertionError:
            return False

    def keyboard_with(self, window):
        # The window hears of the keyboard on its own way from the compositor, which can be
        # after its click was reported (an X11 window under mutter is focused after the press).
        try:
            wait_until(lambda: window.focus_changes()[-1:] == ["in"], REACH_TIMEOUT, "the keyboard")
            return True
        except AssertionError:
            return False

    def series(self, beneath, clicks, seconds):
        """Clicks on the pet once, then `clicks` times beside it, spread over `seconds`;
        answers what went wrong, as sentences."""
        problems = []
        pressed = len(self.presses_on_the_page())
        self.click_once(self.on_the_pet())
        if not self.reached(lambda: len(self.presses_on_the_page()), pressed):
            problems.append("a click on the pet did not reach the page")
        start, lost, focus_lost = time.monotonic(), [], []
        for i in range(clicks):
            # Evenly over the time given, each click when its turn comes.
            time.sleep(max(0.0, start + i * seconds / clicks - time.monotonic()))
            pressed, before = len(self.presses_on_the_page()), len(beneath.clicks())
            at = self.beside_the_pet_at(i)
            self.click_once(at)
            if not self.reached(lambda: len(beneath.clicks()), before):
                lost.append(f"#{i + 1} at {at}, {time.monotonic() - start:.1f} s in")
            if len(self.presses_on_the_page()) > pressed:
                problems.append(f"the page heard the click at {at}")
            if self.has_keyboard and not self.keyboard_with(beneath):
                focus_lost.append(f"{at} (the last changes it saw: {beneath.focus_changes()[-4:]})")
        if lost:
            problems.append(f"{len(lost)} of {clicks} clicks beside the pet did not reach the window beneath: {lost}")
        if focus_lost:
            problems.append(f"the window beneath did not have the keyboard after the clicks at {focus_lost}")
        return problems

    def check_click_series(self, beneath):
        # The region the test's set-up gave the page reaches the window within a few ticks.
        time.sleep(1)
        problems = self.series(beneath, self.still_clicks, 0)
        self.recorder.run_in_page(_ANIMATE.replace("__PAUSE__", str(FRAME_PAUSE_MS)))
        began = time.monotonic()
        try:
            problems += [f"while the page drew frames: {p}"
                         for p in self.series(beneath, self.animated_clicks, self.animated_seconds)]
            time.sleep(max(0.0, began + self.animated_seconds - time.monotonic()))
        finally:
            self.recorder.run_in_page(_STOP)
        drawn = self.recorder.wait_for("frames", after=began)["drawn"]
        # The page drew frames all along (a frame at least every half second).
        self.assertGreater(drawn, 2 * self.animated_seconds, "the page hardly drew frames")
        self.assertEqual(problems, [])

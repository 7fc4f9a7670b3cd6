"""Click-through decided by the page: the window takes the mouse only where the page's hit
function says the pet is, and passes every other click to the window beneath."""
import os
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.helpers import ClickCatcher, settle
from moku_e2e.pet import CIRCLE, SQUARE, bright_spot, install_hit_test
from moku_e2e.shape import takes_clicks

# The probe page's target square spans x 100..220 and y 680..800 of a 1280x800 window; the
# hit circle has its centre in the middle of it.
CENTRE = (160, 740)
CORNER = (105, 685)  # drawn, inside the window, outside the circle
AWAY = (640, 300)


class HitTestTest(MokuTestCase):
    def setUp(self):
        super().setUp()
        # A pointer left where an earlier test put it would not move when put there again.
        self.x.move_pointer(5, 5)
        # Started before the pet: with no window manager, later windows stack on top.
        self.catcher = ClickCatcher(self.x.env(), 0, 0, 1280, 800)
        self.addCleanup(self.catcher.stop)

    def takes_clicks(self, window):
        return takes_clicks(self.x.name, window)

    def wait_takes_clicks(self, window, expected, what):
        wait_until(lambda: self.takes_clicks(window) == expected, 10, what)

    def start_with_hit_test(self, shape, **env):
        self.start(**env)
        window = self.pet_window()
        install_hit_test(self.recorder, shape)
        return window

    def move_and_wait_for_question(self, x, y, page=None):
        """Moves the pointer and waits until the page has been asked about it."""
        asked = self.recorder.events("hit")
        self.x.move_pointer(x, y)
        px, py = page or (x, y)
        self.recorder.wait_for("hit", lambda d: d == {"x": px, "y": py})
        return asked

    def test_the_page_decides_which_clicks_the_window_takes(self):
        window = self.start_with_hit_test(CIRCLE)
        self.move_and_wait_for_question(*AWAY)
        settle()
        self.assertFalse(self.takes_clicks(window))

        self.move_and_wait_for_question(*CENTRE)
        self.wait_takes_clicks(window, True, "the window to take clicks on the pet")
        self.x.click()
        self.assertEqual(self.recorder.wait_for("mousedown"), {"x": 160, "y": 740, "button": 0})

        # Drawn by the page and inside the window, but not on the pet by the hit function.
        self.move_and_wait_for_question(*CORNER)
        self.wait_takes_clicks(window, False, "the window to let clicks through beside the pet")
        self.x.click()
        self.assertEqual(wait_until(lambda: self.catcher.clicks(), 10, "the click beneath"), [CORNER])
        self.assertEqual(len(self.recorder.events("mousedown")), 1)
        self.assertEqual(self.catcher.clicks(), [CORNER])

    def test_a_resting_pointer_is_asked_about_once(self):
        self.start_with_hit_test(SQUARE)
        self.move_and_wait_for_question(*CENTRE)
        # Two points on each axis is below the movement threshold: no new question.
        self.x.move_pointer(CENTRE[0] + 2, CENTRE[1] - 2)
        settle(1)
        self.assertEqual(self.recorder.events("hit")[-1]["data"], {"x": 160, "y": 740})
        self.assertEqual(len([e for e in self.recorder.events("hit") if e["data"] == {"x": 160, "y": 740}]), 1)
        self.move_and_wait_for_question(CENTRE[0] + 5, CENTRE[1])

    def test_answers_other_than_true_or_non_zero_let_clicks_through(self):
        window = self.start_with_hit_test(SQUARE)
        answers = [("1", True), ("2.5", True), ("'yes'", False), ("0", False), ("null", False),
                   ("({ on: true })", False), ("(function () { throw new Error('no'); })()", False)]
        x = 300
        for script, on_pet in answers:
            # From the opposite state, so that each answer has something to change.
            for answer, expected in (("false" if on_pet else "true", not on_pet), (script, on_pet)):
                install_hit_test(self.recorder, answer)
                x += 10
                self.move_and_wait_for_question(x, 400)
                self.wait_takes_clicks(window, expected, f"the answer {answer} to be applied")

    def test_a_press_on_the_pet_keeps_the_mouse_while_it_is_dragged_off(self):
        window = self.start_with_hit_test(CIRCLE)
        self.move_and_wait_for_question(*CENTRE)
        self.wait_takes_clicks(window, True, "the window to take clicks on the pet")
        self.x.run(["xdotool", "mousedown", "1"])
        self.addCleanup(lambda: self.x.run(["xdotool", "mouseup", "1"], check=False))
        for x in (200, 260, 330, 400):
            self.x.move_pointer(x, 600)
        settle(1)
        # The button is held on the pet: the window keeps the mouse, and no one is asked.
        self.assertTrue(self.takes_clicks(window))
        self.assertFalse([e for e in self.recorder.events("hit") if e["data"] == {"x": 400, "y": 600}])
        self.x.run(["xdotool", "mouseup", "1"])
        # Released off the pet: the page is asked and the window lets clicks through again.
        self.recorder.wait_for("hit", lambda d: d == {"x": 400, "y": 600})
        self.wait_takes_clicks(window, False, "the window to let clicks through after the drag")
        self.assertEqual(self.catcher.clicks(), [])

    def test_display_scale_two_asks_about_points(self):
        # 640x400 points on 1280x800 pixels: the square is at x 100..220, y 280..400 points.
        window = self.start_with_hit_test(SQUARE, GDK_SCALE="2")
        self.move_and_wait_for_question(320, 680, page=(160, 340))
        self.wait_takes_clicks(window, True, "the window to take clicks on the pet")
        self.x.click()
        self.assertEqual(self.recorder.wait_for("mousedown"), {"x": 160, "y": 340, "button": 0})
        self.move_and_wait_for_question(180, 520, page=(90, 260))
        self.wait_takes_clicks(window, False, "the window to let clicks through off the pet")

    def test_the_default_pet_takes_clicks_where_it_is_drawn(self):
        # The bundle's own page: its pet is found on a screenshot, as a person sees it.
        bundle = self.bundle(page=None)
        self.start(bundle, wait_ready=False)
        window = self.pet_window()
        shot = os.path.join(bundle.root, "screen.png")

        def pointer_on_the_pet():
            # The pet may stroll off between the screenshot and the move: look again then.
            self.x.screenshot(shot)
            spot = bright_spot(shot)
            if not spot:
                return None
            self.x.move_pointer(*spot)
            try:
                wait_until(lambda: self.takes_clicks(window), 2, "the window to take clicks on the pet")
            except AssertionError:
                return None
            return spot

        spot = wait_until(pointer_on_the_pet, 30, "the pointer on the drawn pet")
        self.x.click()
        settle()
        self.assertEqual(self.catcher.clicks(), [])

        # High above the pet, in the empty part of the window: the click goes beneath.
        self.x.move_pointer(spot[0], 100)
        self.wait_takes_clicks(window, False, "the window to let clicks through off the pet")
        self.x.click()
        self.assertEqual(wait_until(lambda: self.catcher.clicks(), 10, "the click beneath"), [(spot[0], 100)])


if __name__ == "__main__":
    unittest.main()

"""The pet under sway started headless: see moku_e2e.wayland_suite."""
import json
import unittest

from moku_e2e.wayland_suite import WaylandOutputsSuite, WaylandSession, WaylandSuite


class PetUnderSway(WaylandSuite, unittest.TestCase):
    compositor = "sway"


class PetUnderSwayWithTwoOutputs(WaylandOutputsSuite, unittest.TestCase):
    compositor = "sway"


class PetUnderSwayOnAHiDpiOutput(WaylandSuite, unittest.TestCase):
    """The same on an output of twice the pixels at scale 2: the page and the input region
    stay in layout pixels."""
    compositor = "sway"
    outputs = ("1280x800@2",)

    def test_the_pet_is_drawn_at_the_outputs_scale_over_the_whole_output(self):
        output = json.loads(self.desktop.swaymsg("-t", "get_outputs").stdout)[0]
        self.assertEqual((output["scale"], output["current_mode"]["width"]), (2, 2560))
        self.assertEqual(self.recorder.run_in_page("[window.devicePixelRatio, innerWidth, innerHeight]"), [2, 1280, 800])


class PetUnderSwayAnnouncingTheRightHandOutputFirst(WaylandSession, unittest.TestCase):
    """A Wayland compositor names no primary output, and lists its outputs in the order it
    announced them (sway 1.10 announces the second one first)."""
    compositor = "sway"
    outputs = ("1280x800", "1024x768")

    @classmethod
    def compositor_options(cls):
        return {"announced_right_to_left": True}

    def test_the_pet_starts_on_the_output_at_the_origin(self):
        self.assertEqual(self.recorder.run_in_page("[innerWidth, innerHeight]"), [1280, 800])
        self.click_until(self.on_the_pet(), self.presses_on_the_page, "a click on the pet on the left-hand output")


if __name__ == "__main__":
    unittest.main()

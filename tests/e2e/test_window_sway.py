"""The pet under sway started headless: see moku_e2e.wayland_suite."""
import json
import unittest

from moku_e2e.wayland_suite import WaylandOutputsSuite, WaylandSuite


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


if __name__ == "__main__":
    unittest.main()

"""Where the pet is, for the tests: hit functions for the probe page, and the drawn pet of
the default page found on a screenshot."""
import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

# The probe page's #target is a square 120 points wide at the bottom-left of the window.
# Every question the shell asks is reported as a "hit" event with its page coordinates.
_HIT = """
window.__mokuHitTest = function (x, y) {
  report('hit', { x: x, y: y });
  var r = document.getElementById('target').getBoundingClientRect();
  var cx = r.left + r.width / 2, cy = r.top + r.height / 2;
  return (%s);
};
true
"""
SQUARE = "x >= r.left && x < r.right && y >= r.top && y < r.bottom"
# A circle inside the square: its corners are drawn but not on the pet.
CIRCLE = "(x - cx) * (x - cx) + (y - cy) * (y - cy) < 40 * 40"


def install_hit_test(recorder, shape=SQUARE):
    """Gives the probe page a hit function that answers `shape` (a JavaScript expression)."""
    recorder.run_in_page(_HIT % shape)


def bright_spot(png, threshold=600, margin=6):
    """A point well inside the bright pixels of a screenshot (the bright pixel nearest to
    their centre whose neighbours `margin` pixels away are bright too), or None. The default
    pet is a pale cream puff; without a compositor the rest of the window comes out black."""
    image = GdkPixbuf.Pixbuf.new_from_file(png)
    pixels = image.get_pixels()
    stride, channels = image.get_rowstride(), image.get_n_channels()
    width, height = image.get_width(), image.get_height()

    def bright(x, y):
        if not (0 <= x < width and 0 <= y < height):
            return False
        i = y * stride + x * channels
        return pixels[i] + pixels[i + 1] + pixels[i + 2] >= threshold

    found = [(x, y) for y in range(0, height, 2) for x in range(0, width, 2) if bright(x, y)]
    if not found:
        return None
    cx = sum(x for x, _ in found) / len(found)
    cy = sum(y for _, y in found) / len(found)
    inside = [(x, y) for x, y in found
              if all(bright(x + dx, y + dy) for dx, dy in ((margin, 0), (-margin, 0), (0, margin), (0, -margin)))]
    if not inside:
        return None
    return min(inside, key=lambda p: (p[0] - cx) ** 2 + (p[1] - cy) ** 2)

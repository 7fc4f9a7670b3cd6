#!/usr/bin/python3
"""A GTK 3 window that draws its own title bar (a header bar), as most of GNOME's programs
do; with a compositing window manager GTK keeps its shadows inside the X window. Arguments:
TITLE X Y WIDTH HEIGHT [above|below]. Prints "mapped", then, whenever it changes, the frame
as it is seen (header bar and content, without the shadows) as "seen X Y WIDTH HEIGHT" in
root pixels, and flushes."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

title = sys.argv[1]
x, y, width, height = (int(v) for v in sys.argv[2:6])
level = sys.argv[6] if len(sys.argv) > 6 else ""

window = Gtk.Window(title=title)
window.set_wmclass(title, title.capitalize())  # the application's name: the title, capitalised
header = Gtk.HeaderBar(title=title, show_close_button=True)
window.set_titlebar(header)
content = Gtk.Label(label=title)
window.add(content)
window.set_default_size(width, height)
window.move(x, y)
if level == "above":
    window.set_keep_above(True)
elif level == "below":
    window.set_keep_below(True)

said = [None]
mapped = [False]


def say_frame(*_):
    gdk_window = window.get_window()
    if not gdk_window or not mapped[0]:
        return False
    _, ox, oy = gdk_window.get_origin()
    top = header.get_allocation()
    body = content.get_allocation()
    # Both are laid out in the toplevel's own coordinates, which include the shadows.
    left = min(top.x, body.x)
    right = max(top.x + top.width, body.x + body.width)
    seen = (ox + left, oy + top.y, right - left, body.y + body.height - top.y)
    if seen != said[0]:
        said[0] = seen
        print("seen %d %d %d %d" % seen, flush=True)
    return False


def on_map(*_):
    if not mapped[0]:
        mapped[0] = True
        print("mapped", flush=True)
    return False


window.connect("map-event", on_map)
window.connect("configure-event", lambda *_: GLib.idle_add(say_frame) and False)
window.connect("size-allocate", lambda *_: GLib.idle_add(say_frame))
GLib.timeout_add(200, lambda: say_frame() or True)
window.show_all()
Gtk.main()

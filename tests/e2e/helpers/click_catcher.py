#!/usr/bin/python3
"""A plain window that stands in for another application under the pet: it prints
"click X Y" for every button press, then flushes, so the test can read it; and "focus in" or
"focus out" whenever it gains or loses the keyboard."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

x, y, width, height = (int(v) for v in sys.argv[1:5])
colour = sys.argv[5] if len(sys.argv) > 5 else ""
window = Gtk.Window(title=sys.argv[6] if len(sys.argv) > 6 else "catcher")
if colour:
    css = Gtk.CssProvider()
    css.load_from_data(f"window {{ background: {colour}; }}".encode())
    Gtk.StyleContext.add_provider_for_screen(window.get_screen(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
window.set_decorated(False)
window.move(x, y)
window.set_default_size(width, height)
window.add_events(0x100)  # GDK_BUTTON_PRESS_MASK


def pressed(_widget, event):
    print(f"click {int(event.x_root)} {int(event.y_root)}", flush=True)
    return True


window.connect("button-press-event", pressed)
window.connect("map-event", lambda *_: print("mapped", flush=True))
window.connect("focus-in-event", lambda *_: print("focus in", flush=True))
window.connect("focus-out-event", lambda *_: print("focus out", flush=True))
window.show_all()
Gtk.main()

#!/usr/bin/python3
"""A dock along the top of the screen that reserves `height` pixels, as a desktop panel
does; with a third argument "left", a dock `height` pixels wide along the left edge,
`width` pixels long. Each line on standard input is a new height."""
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401

width = int(sys.argv[1])
height = int(sys.argv[2])
left = len(sys.argv) > 3 and sys.argv[3] == "left"
window = Gtk.Window(title="panel")
window.set_type_hint(Gdk.WindowTypeHint.DOCK)
window.set_decorated(False)
window.stick()  # on every workspace, as desktop panels are
window.move(0, 0)


def reserve(h):
    xid = window.get_window().get_xid()
    if left:
        window.resize(h, width)
        strut = [h, 0, 0, 0, 0, width - 1, 0, 0, 0, 0, 0, 0]
    else:
        window.resize(width, h)
        strut = [0, 0, h, 0, 0, 0, 0, 0, 0, width - 1, 0, 0]
    for name, values in (("_NET_WM_STRUT_PARTIAL", strut), ("_NET_WM_STRUT", strut[:4])):
        subprocess.run(["xprop", "-id", str(xid), "-f", name, "32c", "-set", name, ", ".join(map(str, values))],
                       check=True)
    print(f"reserved {h}", flush=True)


window.set_default_size(*((height, width) if left else (width, height)))
window.realize()
reserve(height)
window.show_all()


def read_line(channel, _condition):
    line = channel.readline()
    if not line:
        Gtk.main_quit()
        return False
    reserve(int(line))
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, read_line)
Gtk.main()

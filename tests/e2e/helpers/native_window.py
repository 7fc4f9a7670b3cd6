"""A native Wayland window of another application: GTK 3 on the Wayland backend, with the
application id and size given, until it is ended.

    native_window.py APP_ID TITLE WIDTH HEIGHT
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    app_id, title, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    # GTK names the window's application (xdg-shell's app_id) after the program's name.
    GLib.set_prgname(app_id)
    window = Gtk.Window(title=title)
    window.set_default_size(width, height)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()

"""Other programs on the test desktop: a window under the pet, a panel, bus services."""
import os
import subprocess
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .processes import stop_process  # noqa: E402

HELPERS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "helpers")


class HelperProcess:
    def __init__(self, script, args, env, first_line):
        # Without a bus of its own, GTK would start one (and an accessibility bus) through
        # the X server, which outlive the test.
        env = {"DBUS_SESSION_BUS_ADDRESS": "disabled:", "NO_AT_BRIDGE": "1", **env}
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HELPERS, script), *map(str, args)],
                                        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        line = self.process.stdout.readline().strip()
        if not line.startswith(first_line):
            raise AssertionError(f"{script} said {line!r}")

    def stop(self):
        stop_process(self.process)
        self.process.stdin.close()
        self.process.stdout.close()


class ClickCatcher(HelperProcess):
    """A window of another application; `clicks()` are the presses it received."""

    def __init__(self, env, x, y, width, height, colour=None, title="catcher"):
        """`colour`: its background ("#rrggbb"), GTK's own when none."""
        super().__init__("click_catcher.py", (x, y, width, height, colour or "", title), env, "mapped")
        os.set_blocking(self.process.stdout.fileno(), False)
        self._clicks = []
        self._focus = []

    def _read(self):
        while True:
            line = self.process.stdout.readline()
            if not line:
                return
            parts = line.split()
            if parts[0] == "click":
                self._clicks.append((int(parts[1]), int(parts[2])))
            elif parts[0] == "focus":
                self._focus.append(parts[1])

    def clicks(self):
        self._read()
        return list(self._clicks)

    def focus_changes(self):
        """"in" and "out", in the order the window gained and lost the keyboard."""
        self._read()
        return list(self._focus)


class Panel(HelperProcess):
    """A top panel reserving `height` pixels of the screen; with `left`, a panel as wide as
    `height` along the left edge, `width` long."""

    def __init__(self, env, width, height, left=False):
        super().__init__("panel.py", (width, height) + (("left",) if left else ()), env, "reserved")

    def resize(self, height):
        self.process.stdin.write(f"{height}\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline().strip()
        assert line == f"reserved {height}", line


class BusService:
    """A connection to a private bus that may own a well-known name and emits signals."""

    def __init__(self, address, name=None):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        if name:
            reply = self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "RequestName", GLib.Variant("(su)", (name, 4)), None,
                                              Gio.DBusCallFlags.NONE, -1, None)
            assert reply.unpack()[0] == 1, f"could not own {name}"

    def emit(self, path, interface, member, *booleans):
        self.connection.emit_signal(None, path, interface, member, GLib.Variant("(b)", booleans))
        self.connection.flush_sync(None)

    def close(self):
        self.connection.close_sync(None)


def install_fake_browser(home, recorder_url, schemes=("http", "https", "mailto")):
    """Makes helpers/fake_browser.py the user's default handler of `schemes` in the test's
    home, as a desktop entry and mimeapps.list: each address it is asked to open reaches the
    recorder as a "browser" event."""
    applications = os.path.join(home, ".local", "share", "applications")
    os.makedirs(applications, exist_ok=True)
    script = os.path.join(HELPERS, "fake_browser.py")
    with open(os.path.join(applications, "moku-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test Browser\n"
                f"Exec=/usr/bin/python3 \"{script}\" {recorder_url} %u\n"
                f"MimeType={''.join(f'x-scheme-handler/{s};' for s in schemes)}\n")
    config = os.path.join(home, ".config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=moku-test-browser.desktop\n"
                                                      for s in schemes))


def settle(seconds=0.5):
    """Gives the program time to (not) react to something that should change nothing."""
    time.sleep(seconds)

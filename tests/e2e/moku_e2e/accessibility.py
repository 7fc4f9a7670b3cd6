"""The accessibility bus of a test session, and what a screen reader reads from it."""
import json
import os
import subprocess
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .helpers import HELPERS  # noqa: E402
from .processes import stop_process  # noqa: E402

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class AccessibilityBus:
    """at-spi's bus launcher on the session bus at `address`. Programs started with
    NO_AT_BRIDGE=0 on that session bus publish their windows to it."""

    def __init__(self, x_env, home_env, address):
        self.env = {"PATH": "/usr/bin:/bin", **x_env, **home_env, "DBUS_SESSION_BUS_ADDRESS": address}
        self._process = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=self.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Up before any program looks for it; otherwise the session bus would start another.
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        try:
            deadline = time.monotonic() + 15
            while not self._owned(bus):
                if time.monotonic() > deadline:
                    raise AssertionError("the accessibility bus did not start")
                time.sleep(0.05)
        finally:
            bus.close_sync(None)

    @staticmethod
    def _owned(bus):
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                              GLib.Variant("(s)", ("org.a11y.Bus",)), GLib.VariantType("(b)"),
                              Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def stop(self):
        stop_process(self._process)

    def dialog(self, pid, timeout=20, roles=("alert", "dialog")):
        """The texts of the dialog the process `pid` shows: {"role", "name", "labels", "buttons"},
        or None.
        `roles`: the accessible roles that count as a dialog ("file chooser", say)."""
        out = subprocess.run(["/usr/bin/python3", os.path.join(HELPERS, "accessible_dialog.py"), str(pid),
                              str(timeout), ",".join(roles)], env=self.env, capture_output=True, text=True,
                             timeout=timeout + 30)
        if out.returncode != 0:
            raise AssertionError(f"reading the dialog failed: {out.stderr.strip()}")
        return json.loads(out.stdout)

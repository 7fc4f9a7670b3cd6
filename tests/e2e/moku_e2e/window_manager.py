"""Window managers from Debian's packages, each with a session bus and settings of its own,
started and stopped by the test; and the monitors and work areas as they stand once one runs."""
import os
import re
import subprocess
import tempfile
import time

from .desktop import Bus
from .processes import stop_process
from .x11 import selection_owner

# Settings each window manager reads at start, written into the test's home. xfwm4 reads
# its own through xfconfd, which its session bus starts on demand from the home's XML;
# mutter reads GSettings, here from a key file so that no dconf service is needed.
_XFWM4_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="use_compositing" type="bool" value="true"/>
    <property name="prevent_focus_stealing" type="bool" value="true"/>
    <property name="workspace_count" type="int" value="2"/>
  </property>
</channel>
"""
_MUTTER_SETTINGS = """[org/gnome/mutter]
dynamic-workspaces=false

[org/gnome/desktop/interface]
enable-animations=false

[org/gnome/desktop/wm/preferences]
num-workspaces=2
"""

COMMANDS = {
    "openbox": ["openbox", "--sm-disable"],
    "xfwm4": ["xfwm4", "--compositor=on"],
    "mutter": ["mutter", "--x11", "--replace", "--sm-disable"],
}
# Those that draw the screen themselves, holding the compositing manager's selection.
COMPOSITING = {"xfwm4", "mutter"}


def _write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class WindowManager:
    """`kind` ("openbox", "xfwm4" or "mutter") managing the X server `x`; `home` gives it a
    home and XDG folders of its own."""

    def __init__(self, kind, x, home):
        self.kind, self.x = kind, x
        config = home.env()["XDG_CONFIG_HOME"]
        if kind == "xfwm4":
            _write(os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml", "xfwm4.xml"), _XFWM4_SETTINGS)
        if kind == "mutter":
            _write(os.path.join(config, "glib-2.0", "settings", "keyfile"), _MUTTER_SETTINGS)
        self.env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "keyfile",
                    "DBUS_SYSTEM_BUS_ADDRESS": "disabled:", **home.env(), **x.env()}
        self.bus = Bus(self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.process = None
        self._log = None
        try:
            self.start()
        except BaseException:
            self.bus.stop()
            raise

    def start(self, timeout=60):
        """Starts it and waits until it manages the screen; its own output is the failure
        when it ends before."""
        self._log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(COMMANDS[self.kind], env=self.env, stdout=self._log,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + timeout
        while not self._ready():
            if self.process.poll() is not None:
                raise AssertionError(f"{self.kind} ended with status {self.process.returncode}:\n{self.output()}")
            if time.monotonic() > deadline:
                raise AssertionError(f"{self.kind} did not start within {timeout}s:\n{self.output()}")
            time.sleep(0.1)

    def _ready(self):
        # The manager's selection, the check window it names on the root, and for a
        # compositing one the compositing manager's selection: all held by this one.
        if not selection_owner(self.x.name, "WM_S0"):
            return False
        if self.kind in COMPOSITING and not selection_owner(self.x.name, "_NET_WM_CM_S0"):
            return False
        check = re.search(r"window id # (0x[0-9a-f]+)",
                          self.x.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout)
        return bool(check) and self.x.run(["xprop", "-id", check.group(1), "_NET_WM_NAME"], check=False).returncode == 0

    def stop(self):
        if self.process:
            stop_process(self.process, 10)
            # A manager that is gone leaves its check window's id on the root.
            self.x.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"], check=False)
            self.process = None

    def restart(self):
        self.stop()
        self.start()

    def close(self):
        self.stop()
        self.bus.stop()

    def output(self):
        if not self._log:
            return ""
        self._log.seek(0)
        return self._log.read().decode("utf-8", "replace")


# --- The layout as the desktop publishes it

_MONITOR = re.compile(r"^(\S+) connected (primary )?(\d+)x(\d+)\+(\d+)\+(\d+)", re.M)


class Monitor:
    def __init__(self, name, primary, frame):
        self.name, self.primary, self.frame = name, primary, frame

    def __repr__(self):
        return f"Monitor({self.name}, {'primary, ' if self.primary else ''}{self.frame})"


def monitors(x):
    """The monitors in use, as RandR reports them: left to right as x-monitors lays them out."""
    found = [Monitor(m[0], bool(m[1]), (int(m[4]), int(m[5]), int(m[2]), int(m[3])))
             for m in _MONITOR.findall(x.run(["xrandr", "--current"]).stdout)]
    return sorted(found, key=lambda m: m.frame[0])


def _cardinals(x, name):
    out = x.run(["xprop", "-root", name], check=False).stdout
    if "=" not in out:
        return None
    return [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]


def _intersection(a, b):
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x0, y0, x1 - x0, y1 - y0) if x1 > x0 and y1 > y0 else None


def work_area(x, monitor):
    """The part of `monitor` that panels leave free, as the window manager publishes it: one
    rectangle per monitor when it gives them (mutter), otherwise one for the whole screen,
    which applies to the primary monitor only (GTK's reading, the shell's too)."""
    desktop = (_cardinals(x, "_NET_CURRENT_DESKTOP") or [0])[0]
    per_monitor = _cardinals(x, f"_GTK_WORKAREAS_D{desktop}")
    if per_monitor:
        rects = [tuple(per_monitor[i:i + 4]) for i in range(0, len(per_monitor) - 3, 4)]
        inside = [r for r in rects if _intersection(r, monitor.frame) == r]
        if inside:
            return inside[0]
        return monitor.frame
    whole = _cardinals(x, "_NET_WORKAREA")
    if monitor.primary and whole and len(whole) >= 4 * (desktop + 1):
        return _intersection(monitor.frame, tuple(whole[4 * desktop:4 * desktop + 4])) or monitor.frame
    return monitor.frame

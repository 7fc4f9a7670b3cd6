"""GNOME Shell started headless for a test: a GNOME Wayland session with the shell's own
D-Bus services, extensions and Xwayland, and a pointer and keyboard the test drives.

    from moku_e2e.compositors import start_compositor

    with start_compositor("gnome-shell", "1280x800",
                          extensions=[folder],        # installed as the package installs them
                          user_extensions=[folder],   # installed in the user's own folder
                          enabled=None) as shell:     # uuids to enable; None: every one installed
        shell.env()                  # for clients: WAYLAND_DISPLAY, DISPLAY, XAUTHORITY, the buses
        shell.pointer.move(x, y); shell.pointer.click()
        shell.keyboard.press_key(keycode)             # evdev keycodes, as KEY_LEFTSHIFT
        shell.version                # (43, 9): the shell's own version, read before it started
        shell.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                   "GetExtensionInfo", uuid)
        shell.screenshot("/tmp/shot.png")

An extension folder is the extension as shipped: metadata.json (its uuid names the folder it
is installed under) and its scripts. "Installed as the package installs them" is
`<folder on XDG_DATA_DIRS>/gnome-shell/extensions/<uuid>`, the user's is
`~/.local/share/gnome-shell/extensions/<uuid>`; the shell reads both only at start.

How it runs, and why:
- as the unprivileged user "nobody" (as sway does), with a home and runtime folder that user
  owns; the test's clients run as root and reach its sockets and buses;
- on a session bus of its own with PipeWire and WirePlumber (mutter's screen cast behind the
  pointer needs them), and a private, empty bus standing in for the system bus: with none,
  GNOME Shell 43 ends at start;
- settings in a GSettings keyfile of the session's own, so the enabled extensions are set
  before start; the version check of extensions is off, so an extension may name a
  shell-version the shell under test does not have;
- a small extension of the tests' own hides the overview the shell opens at start: while it
  shows, a new window gets no focus;
- the pointer and keyboard are mutter's RemoteDesktop session, as for bare mutter;
- screenshots come from org.gnome.Shell.Screenshot, which answers only a few well-known
  names: the test's connection takes one of them before it asks.
"""
import json
import os
import pwd
import re
import shutil
import subprocess

from .compositors import KEY_LEFTSHIFT, UNPRIVILEGED, Compositor, Mutter, MutterPointer, wait_for
from .desktop import Bus

_STARTED_UUID = "moku-tests-started@moku.invalid"
# Owned on the session bus once the shell has started and the overview is gone.
STARTED_NAME = "org.moku.Tests.ShellStarted"

# The tests' own extension: hides the overview the shell opens at start, then says so on the
# bus. Extensions of GNOME 43 and 44 are scripts with an init(); 45 and later load only ES
# modules.
_STARTED_BODY = """\
    enable() {
        if (Main.layoutManager._startingUp)
            this._startId = Main.layoutManager.connect('startup-complete', () => this._started());
        else
            this._started();
    }

    _started() {
        Main.overview.hide();
        if (Main.overview.visible)
            this._hiddenId = Main.overview.connect('hidden', () => this._announce());
        else
            this._announce();
    }

    _announce() {
        if (!this._nameId)
            this._nameId = Gio.DBus.session.own_name('%s', Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        if (this._startId)
            Main.layoutManager.disconnect(this._startId);
        if (this._hiddenId)
            Main.overview.disconnect(this._hiddenId);
        if (this._nameId)
            Gio.DBus.session.unown_name(this._nameId);
        this._startId = this._hiddenId = this._nameId = 0;
    }
""" % STARTED_NAME
_STARTED_LEGACY = ("const {Gio} = imports.gi;\nconst Main = imports.ui.main;\n\nclass Started {\n" + _STARTED_BODY +
                   "}\n\nfunction init() {\n    return new Started();\n}\n")
_STARTED_MODULE = ("import Gio from 'gi://Gio';\n"
                   "import * as Main from 'resource:///org/gnome/shell/ui/main.js';\n"
                   "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';\n\n"
                   "export default class Started extends Extension {\n" + _STARTED_BODY + "}\n")

# Anyone may connect (the test runs as root, the shell as "nobody"); otherwise the stock bus.
_SESSION_BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="*"/></policy>
</busconfig>
"""
# Nothing on it and nothing to start: the shell finds no login manager, accounts or network.
_SYSTEM_BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def shell_version():
    """(major, minor) of the installed gnome-shell, from `gnome-shell --version`."""
    text = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True, check=True).stdout
    match = re.search(r"(\d+)\.(\d+|alpha|beta|rc)", text)
    if not match:
        raise RuntimeError(f"gnome-shell --version said {text!r}")
    minor = match.group(2)
    return int(match.group(1)), int(minor) if minor.isdigit() else 0


def _gvariant_strings(values):
    return "[" + ", ".join("'" + v.replace("\\", "\\\\").replace("'", "\\'") + "'" for v in values) + "]"


def _uuid(folder):
    with open(os.path.join(folder, "metadata.json"), encoding="utf-8") as f:
        return json.load(f)["uuid"]


def _ensure_x11_socket_folder():
    """/tmp/.X11-unix as a system makes it: root's, writable by all, sticky. mutter refuses
    one owned by another user, as it would be had an Xwayland of "nobody" made it first."""
    try:
        os.mkdir("/tmp/.X11-unix")
    except FileExistsError:
        return
    os.chmod("/tmp/.X11-unix", 0o1777)


class GnomeShell(Mutter):
    kind = "gnome-shell"

    def __init__(self, sizes, extensions=(), user_extensions=(), enabled=None):
        Compositor.__init__(self, sizes)
        self.version = shell_version()
        user = pwd.getpwnam(UNPRIVILEGED)
        self._as_user = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]
        _ensure_x11_socket_folder()
        data = os.path.join(self.root, "share")
        config = os.path.join(self.home, ".config")
        system_folder = os.path.join(data, "gnome-shell", "extensions")
        user_folder = os.path.join(self.home, ".local", "share", "gnome-shell", "extensions")
        installed = [self._install(folder, system_folder) for folder in extensions]
        installed += [self._install(folder, user_folder) for folder in user_extensions]
        self._install(self._started_extension(), system_folder)
        self._write_settings(config, [_STARTED_UUID] + list(installed if enabled is None else enabled))
        for folder, _, files in os.walk(self.root):
            for path in [folder] + [os.path.join(folder, name) for name in files]:
                os.chown(path, user.pw_uid, user.pw_gid, follow_symlinks=False)
        os.chmod(self.root, 0o755)
        base = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8",
                "XDG_CONFIG_HOME": config, "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                "XDG_DATA_DIRS": f"{data}:/usr/local/share:/usr/share", "GSETTINGS_BACKEND": "keyfile",
                "NO_AT_BRIDGE": "1", "XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland"}
        buses = []
        for name, text in (("system-bus.conf", _SYSTEM_BUS_CONFIG), ("session-bus.conf", _SESSION_BUS_CONFIG)):
            path = os.path.join(self.root, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(path, 0o644)
            buses.append(Bus(base, config=path, command=self._as_user))
            self._closers.append(buses[-1].stop)
        self.system_bus, self.bus = buses
        env = {**base, "DBUS_SYSTEM_BUS_ADDRESS": self.system_bus.address, "DBUS_SESSION_BUS_ADDRESS": self.bus.address}
        # The screen cast behind the pointer needs PipeWire and its session manager.
        self._spawn(self._as_user + ["pipewire"], env)
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), 30, "PipeWire")
        self._spawn(self._as_user + ["wireplumber"], env)
        monitors = [a for w, h in self.sizes for a in ("--virtual-monitor", f"{w}x{h}")]
        self.process = self._spawn(self._as_user + ["gnome-shell", "--wayland", "--headless", "--sm-disable",
                                                    "--wayland-display", self.socket, *monitors], env)
        self._wait_socket(60)
        self._client_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self._dbus = _session_connection(self.bus.address)
        self._closers.append(self._dbus.close)
        wait_for(lambda: self._dbus.name_has_owner(STARTED_NAME), 90, "the shell to start", self.process, self.output)
        self.pointer = MutterPointer(self)
        self._closers.append(self.pointer.close)
        self.keyboard = RemoteKeyboard(self.pointer)
        self._client_env["DISPLAY"] = self._x_display()
        self._client_env["XAUTHORITY"] = self._x_authority()
        self._wait_x(30)
        # The pointer is moved once before a client starts, or none sees where it is.
        self.pointer.move(1, 1)

    # --- For the test

    def call(self, service, path, interface, method, *args, timeout=30):
        """A method call on the session bus, answered as dbus-python gives it."""
        import dbus
        proxy = self._dbus.get_object(service, path)
        return proxy.get_dbus_method(method, interface)(*args, timeout=timeout)

    def shell_property(self, name):
        """A property of org.gnome.Shell: "ShellVersion", "OverviewActive" ..."""
        return self.call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                         "org.gnome.Shell", name)

    def screenshot(self, path):
        """The whole of the shell's stage, as a PNG at `path`."""
        import dbus
        # The shell answers only a few well-known names; a connection of the test's own takes one.
        bus = _session_connection(self.bus.address)
        try:
            if bus.request_name("org.gnome.Screenshot", dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != \
                    dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
                raise AssertionError("another connection holds org.gnome.Screenshot")
            shot = os.path.join(self.home, "screenshot.png")  # the shell writes as its own user
            proxy = bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot")
            done, written = proxy.Screenshot(False, False, shot, dbus_interface="org.gnome.Shell.Screenshot",
                                             timeout=30)
            if not done:
                raise AssertionError(f"the shell took no screenshot ({written})")
        finally:
            bus.close()
        shutil.move(str(written), path)

    # --- Setting up

    def _started_extension(self):
        folder = os.path.join(self.root, "started")
        os.makedirs(folder)
        with open(os.path.join(folder, "metadata.json"), "w", encoding="utf-8") as f:
            json.dump({"uuid": _STARTED_UUID, "name": "Started (tests)",
                       "description": "Hides the overview at start and says when the shell has started.",
                       "shell-version": [str(self.version[0])]}, f)
        with open(os.path.join(folder, "extension.js"), "w", encoding="utf-8") as f:
            f.write(_STARTED_MODULE if self.version[0] >= 45 else _STARTED_LEGACY)
        return folder

    @staticmethod
    def _install(folder, extensions):
        uuid = _uuid(folder)
        shutil.copytree(folder, os.path.join(extensions, uuid))
        return uuid

    @staticmethod
    def _write_settings(config, enabled):
        folder = os.path.join(config, "glib-2.0", "settings")
        os.makedirs(folder)
        with open(os.path.join(folder, "keyfile"), "w", encoding="utf-8") as f:
            f.write("[org/gnome/shell]\n"
                    f"enabled-extensions={_gvariant_strings(enabled)}\n"
                    "disable-extension-version-validation=true\n"
                    # The welcome dialog of a first login would sit over the desktop.
                    "welcome-dialog-last-shown-version='999'\n"
                    # So would banners (the shell announces at start that it cannot lock the screen).
                    "\n[org/gnome/desktop/notifications]\nshow-banners=false\n")


def _session_connection(address):
    import dbus
    return dbus.bus.BusConnection(address)


class RemoteKeyboard:
    """Keys pressed through the pointer's remote desktop session (evdev keycodes)."""

    def __init__(self, pointer):
        self._session = pointer._session

    def press(self, keycode):
        self._session.NotifyKeyboardKeycode(keycode, True)

    def release(self, keycode):
        self._session.NotifyKeyboardKeycode(keycode, False)

    def tap(self, keycode=KEY_LEFTSHIFT):
        self.press(keycode)
        self.release(keycode)

"""Wayland compositors started headless by the test, each with a pointer the test drives.

    from moku_e2e.compositors import start_compositor

    with start_compositor("sway", "1280x800") as desktop:       # or "kwin", "mutter"
        env = desktop.env()          # WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DISPLAY, XAUTHORITY,
                                     # DBUS_SESSION_BUS_ADDRESS ... for clients of the session
        desktop.pointer.move(100, 200)                           # layout pixels
        desktop.pointer.click()      # press(button=1) / release(button=1) too
        desktop.screenshot("/tmp/shot.png")                      # sway and kwin
        desktop.offers("zwlr_layer_shell_v1")                    # the globals on offer
        desktop.swaymsg("-t", "get_tree")                        # sway only
        desktop.views()              # sway's windows, as nodes of its tree
        desktop.output()             # the compositor's own log, for a failure's message

Several sizes give several outputs, left to right, the first at (0, 0). Each compositor
runs with a home and runtime folder of its own and is stopped with everything it started.

How each is driven, and why:
- sway refuses to run as root: it runs as the unprivileged user "nobody" in a runtime
  folder that user owns (root's clients still reach its sockets). Headless sway has no
  pointer until a client creates one with zwlr_virtual_pointer_manager_v1: the test keeps
  such a client connected and moves and presses through it (`swaymsg seat seat0 cursor
  ...` moves the same pointer). Nor has it a keyboard: a zwp_virtual_keyboard_v1 of the
  test's gives its seat one. grim takes screenshots.
- kwin_wayland carries a file capability that a container refuses to execute: a copy of the
  binary without it runs. Its pointer is org_kde_kwin_fake_input, allowed to any client by
  KWIN_WAYLAND_NO_PERMISSION_CHECKS=1; screenshots come from org.kde.KWin.ScreenShot2,
  allowed by KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1.
- mutter runs on a session bus of its own with PipeWire and WirePlumber beside it: its
  pointer is a RemoteDesktop session bound to a ScreenCast stream of a monitor, and the
  pointer is moved once before any client starts, and a key is pressed once, which gives the
  seat its keyboard. Its X clients need the XAUTHORITY it
  writes into the runtime folder.
"""
import glob
import json
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time

from .desktop import Bus
from .processes import stop_process
from . import wayland_wire

BTN_LEFT = 0x110  # the kernel's code of the first mouse button; buttons count up from it
KEY_LEFTSHIFT = 42
UNPRIVILEGED = "nobody"


def wait_for(check, timeout, what, process=None, log=None):
    """Polls `check` until it answers something true, and answers that; fails with the
    compositor's own words when it ended before."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if process is not None and process.poll() is not None:
            raise AssertionError(f"{what}: the compositor ended with status {process.returncode}:\n{log() if log else ''}")
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}:\n{log()[-4000:] if log else ''}")
        time.sleep(0.1)


def _outputs(sizes):
    """("1280x800", "1280x800@2") -> [(1280, 800, 1), (1280, 800, 2)]: each output's size in
    layout pixels and its scale."""
    outputs = []
    for text in sizes or ("1280x800",):
        size, _, scale = text.partition("@")
        width, height = (int(v) for v in size.split("x"))
        outputs.append((width, height, int(scale or 1)))
    return outputs


class Compositor:
    """What the three have in common: a folder, a log, processes to stop, the session's
    environment for clients."""
    kind = None

    scalable = False  # whether outputs may be asked for at another scale than 1

    def __init__(self, sizes):
        outputs = _outputs(sizes)
        if not self.scalable and any(scale != 1 for *_, scale in outputs):
            raise ValueError(f"no scaled outputs under {self.kind} here")
        self.sizes = [(width, height) for width, height, _ in outputs]
        self.scales = [scale for *_, scale in outputs]
        self.root = tempfile.mkdtemp(prefix=f"moku-e2e-{self.kind}-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.socket = f"wayland-moku-{os.getpid()}-{self.kind}"
        self._log_path = os.path.join(self.root, "compositor.log")
        self._log = open(self._log_path, "wb")
        self._processes = []
        self._closers = []
        self.process = None
        self.pointer = None
        self._client_env = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # --- For the clients of the session

    def env(self):
        """The environment a client of this session needs, X clients included."""
        # The socket's full path: a client may keep a runtime folder of its own.
        return {"WAYLAND_DISPLAY": os.path.join(self.runtime, self.socket), "XDG_RUNTIME_DIR": self.runtime,
                "XDG_SESSION_TYPE": "wayland", **self._client_env}

    def offers(self, interface):
        return interface in wayland_wire.offered_interfaces(self.env())

    def output(self):
        self._log.flush()
        with open(self._log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def output_frames(self):
        """Each output's (x, y, width, height), left to right."""
        frames, x = [], 0
        for width, height in self.sizes:
            frames.append((x, 0, width, height))
            x += width
        return frames

    def screenshot(self, path):
        raise NotImplementedError(f"no screenshots under {self.kind}")

    # --- Starting and stopping

    def _spawn(self, args, env, **kwargs):
        process = subprocess.Popen(args, env=env, stdout=self._log, stderr=subprocess.STDOUT, **kwargs)
        self._processes.append(process)
        return process

    def _wait_socket(self, timeout):
        path = os.path.join(self.runtime, self.socket)
        wait_for(lambda: os.path.exists(path), timeout, f"{self.kind}'s Wayland socket", self.process, self.output)

    def _read_client_env(self, path, timeout, names=("DISPLAY", "XAUTHORITY")):
        """The X display a child of the compositor saw in its environment."""
        def read():
            try:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
            except FileNotFoundError:
                return None
            if not text.endswith("\n.\n"):
                return None
            return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        seen = wait_for(read, timeout, f"{self.kind}'s Xwayland display", self.process, self.output)
        self._client_env.update({k: v for k, v in seen.items() if k in names and v})

    def _wait_x(self, timeout):
        env = dict(os.environ, **self.env())
        wait_for(lambda: subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0, timeout,
                 f"Xwayland under {self.kind}", self.process, self.output)

    def stop(self):
        for close in reversed(self._closers):
            try:
                close()
            except Exception:  # a driver whose compositor is gone already
                pass
        self._closers = []
        for process in reversed(self._processes):
            stop_process(process, 10)
        self._processes = []
        self._log.close()
        shutil.rmtree(self.root, ignore_errors=True)


# --- sway

_SWAY_CONFIG = """\
{outputs}
xwayland force
default_border none
default_floating_border none
focus_follows_mouse no
exec printf 'DISPLAY=%s\\nXAUTHORITY=%s\\n.\\n' "$DISPLAY" "$XAUTHORITY" > {env_file}
"""


class Sway(Compositor):
    kind = "sway"
    scalable = True

    def __init__(self, sizes, announced_right_to_left=False):
        """`announced_right_to_left`: the outputs come to clients from the right-hand one on
        (sway names them in that order, HEADLESS-1 first), as sway 1.10 does with outputs
        made at start; left to right otherwise."""
        super().__init__(sizes)
        user = pwd.getpwnam(UNPRIVILEGED)
        for folder in (self.home, self.runtime, self.root):
            os.chown(folder, user.pw_uid, user.pw_gid)
        os.chmod(self.root, 0o755)
        env_file = os.path.join(self.runtime, "session.env")
        placed = list(zip(self.output_frames(), self.scales))
        if announced_right_to_left:
            placed.reverse()
        outputs = "\n".join(f"output HEADLESS-{i + 1} resolution {w * s}x{h * s} scale {s} position {x} {y}"
                            for i, ((x, y, w, h), s) in enumerate(placed))
        config = os.path.join(self.root, "sway.config")
        with open(config, "w", encoding="utf-8") as f:
            f.write(_SWAY_CONFIG.format(outputs=outputs, env_file=env_file))
        os.chmod(config, 0o644)
        self.swaysock = os.path.join(self.runtime, "sway-ipc.sock")
        # One output at start, the others made one by one: sway 1.10 announces the outputs it
        # makes at start in another order than it names them.
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8",
               "WLR_BACKENDS": "headless", "WLR_HEADLESS_OUTPUTS": "1",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman", "SWAYSOCK": self.swaysock}
        # setpriv drops root for good; sway's own check looks at the real and effective ids.
        self.process = self._spawn(["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
                                    "sway", "--unsupported-gpu", "-c", config], env)
        wait_for(lambda: os.path.exists(self.swaysock) and self.swaymsg("-t", "get_outputs", check=False).returncode == 0,
                 60, "sway's IPC", self.process, self.output)
        for count in range(2, len(self.sizes) + 1):
            self.swaymsg("create_output")
            wait_for(lambda: len(self.outputs()) == count, 10, f"sway's output HEADLESS-{count}", self.process,
                     self.output)
        wanted = sorted((x, y, w, h) for (x, y, w, h), _ in placed)
        wait_for(lambda: sorted((o["rect"]["x"], o["rect"]["y"], o["rect"]["width"], o["rect"]["height"])
                                for o in self.outputs()) == wanted, 10, f"sway's outputs at {wanted}", self.process,
                 self.output)
        self.socket = self._sway_socket()
        self._read_client_env(env_file, 30)
        self._client_env["SWAYSOCK"] = self.swaysock
        # Xwayland lets in its own user alone: that user lets root's clients in too. It starts
        # with sway and stays: one started on demand (sway's "enable") quits 10 s after its
        # last client, under sway 1.10, and the next client's starts without that grant.
        as_user = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]
        x_env = dict(env, DISPLAY=self._client_env["DISPLAY"])
        wait_for(lambda: subprocess.run(as_user + ["xhost", "+si:localuser:root"], env=x_env,
                                        capture_output=True).returncode == 0, 30, "sway's Xwayland", self.process,
                 self.output)
        self.pointer = SwayPointer(self)
        self._closers.append(self.pointer.close)
        self.keyboard = SwayKeyboard(self)
        self._closers.append(self.keyboard.close)

    def outputs(self):
        return json.loads(self.swaymsg("-t", "get_outputs").stdout)

    def _sway_socket(self):
        found = wait_for(lambda: sorted(n for n in os.listdir(self.runtime) if re.fullmatch(r"wayland-\d+", n)), 30,
                         "sway's Wayland socket", self.process, self.output)
        return found[0]

    def swaymsg(self, *args, check=True):
        done = subprocess.run(["swaymsg", "-s", self.swaysock, *args], capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"swaymsg {args}: {done.stdout.strip()} {done.stderr.strip()}")
        return done

    def views(self):
        """sway's windows, the nodes of its tree that belong to a program (they have a pid),
        tiled and floating."""
        found = []

        def walk(node):
            if "pid" in node:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.swaymsg("-t", "get_tree").stdout))
        return found

    def screenshot(self, path):
        subprocess.run(["grim", path], env=dict(os.environ, **self.env()), check=True, capture_output=True)


class _WirePointer:
    """Buttons of a pointer made over the Wayland wire: `_button(button, state)` and
    `_connection` come from the subclass."""

    def press(self, button=1):
        self._button(button, 1)

    def release(self, button=1):
        self._button(button, 0)

    def click(self, button=1):
        self.press(button)
        self.release(button)

    def close(self):
        self._connection.close()


class SwayPointer(_WirePointer):
    """A virtual pointer of the test's own (zwlr_virtual_pointer_v1): absolute motion over the
    whole layout and button presses, each a frame of its own, handled before the call returns.
    `swaymsg seat seat0 cursor ...` drives the same pointer too."""

    def __init__(self, sway):
        self._sway = sway
        self._connection = wayland_wire.Connection(sway.env())
        manager = self._connection.bind("zwlr_virtual_pointer_manager_v1", 1)
        self._pointer = self._connection.new_id()
        self._connection.send(manager, 0, wayland_wire.uint(0), wayland_wire.uint(self._pointer))
        self._connection.roundtrip()
        self._extent = (sum(w for w, _ in sway.sizes), max(h for _, h in sway.sizes))
        self._time = 0
        # The seat takes the pointer capability once the device is added.
        wait_for(lambda: '"pointer"' in sway.swaymsg("-t", "get_inputs", "-r").stdout, 10, "sway's virtual pointer")

    def _stamp(self):
        self._time += 10
        return wayland_wire.uint(self._time)

    def _frame(self):
        self._connection.send(self._pointer, 4)
        self._connection.roundtrip()

    def move(self, x, y):
        self.position = (x, y)
        width, height = self._extent
        self._connection.send(self._pointer, 1, self._stamp(), wayland_wire.uint(int(x)), wayland_wire.uint(int(y)),
                              wayland_wire.uint(width), wayland_wire.uint(height))
        self._frame()

    def _button(self, button, state):
        self._connection.send(self._pointer, 2, self._stamp(), wayland_wire.uint(BTN_LEFT + _evdev_offset(button)),
                              wayland_wire.uint(state))
        self._frame()



class SwayKeyboard:
    """A virtual keyboard of the test's own (zwp_virtual_keyboard_v1) with a US layout: the
    seat then has a keyboard, so windows are given and lose the keyboard as on a desktop."""
    KEYMAP = (b'xkb_keymap { xkb_keycodes { include "evdev" }; xkb_types { include "complete" }; '
              b'xkb_compat { include "complete" }; xkb_symbols { include "pc+us" }; };\0')

    def __init__(self, sway):
        self._connection = wayland_wire.Connection(sway.env())
        seat = self._connection.bind("wl_seat", 1)
        manager = self._connection.bind("zwp_virtual_keyboard_manager_v1", 1)
        self._keyboard = self._connection.new_id()
        self._connection.send(manager, 0, wayland_wire.uint(seat), wayland_wire.uint(self._keyboard))
        keymap = os.memfd_create("keymap")
        try:
            os.write(keymap, self.KEYMAP)
            # keymap(format xkb_v1, fd, size)
            self._connection.send(self._keyboard, 0, wayland_wire.uint(1), wayland_wire.uint(len(self.KEYMAP)),
                                  fds=(keymap,))
            self._connection.roundtrip()
        finally:
            os.close(keymap)
        wait_for(lambda: '"keyboard"' in sway.swaymsg("-t", "get_inputs", "-r").stdout, 10, "sway's virtual keyboard")

    def close(self):
        self._connection.close()


# --- KWin

class Kwin(Compositor):
    kind = "kwin"

    def __init__(self, sizes):
        super().__init__(sizes)
        # The installed binary's file capability is refused inside a container; a copy has none.
        binary = os.path.join(self.root, "kwin_wayland")
        shutil.copyfile(shutil.which("kwin_wayland"), binary)
        os.chmod(binary, 0o755)
        base = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8",
                "XDG_CONFIG_HOME": os.path.join(self.home, ".config"), "DBUS_SYSTEM_BUS_ADDRESS": "disabled:"}
        self.bus = Bus(base)
        self._closers.append(self.bus.stop)
        # KWin 6 holds the pointer back where it crosses from one output to the next (100 px by
        # default): the tests' drags go straight on, as over outputs without such a barrier.
        os.makedirs(base["XDG_CONFIG_HOME"])
        with open(os.path.join(base["XDG_CONFIG_HOME"], "kwinrc"), "w", encoding="utf-8") as f:
            f.write("[EdgeBarrier]\nEdgeBarrier=0\nCornerBarrier=false\n")
        env_file = os.path.join(self.runtime, "session.env")
        env = {**base, "DBUS_SESSION_BUS_ADDRESS": self.bus.address, "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1",
               "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1", "QT_QPA_PLATFORM": "offscreen",
               "XDG_SESSION_TYPE": "wayland"}
        width, height = self.sizes[0]
        # A child of KWin reports the X display and authority KWin gave its session.
        report = os.path.join(self.root, "report-session")
        with open(report, "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\nprintf 'DISPLAY=%s\\nXAUTHORITY=%s\\n.\\n' \"$DISPLAY\" \"$XAUTHORITY\" > {env_file}\n"
                    "exec sleep infinity\n")
        os.chmod(report, 0o755)
        self.process = self._spawn([binary, "--virtual", "--xwayland", "--socket", self.socket,
                                    "--width", str(width), "--height", str(height),
                                    "--output-count", str(len(self.sizes)), "--no-lockscreen", report], env)
        self._wait_socket(60)
        self._read_client_env(env_file, 60)
        self._client_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self._wait_x(30)
        self.pointer = KwinPointer(self)
        self._closers.append(self.pointer.close)

    def output_frames(self):
        # --output-count gives outputs of one size, side by side.
        width, height = self.sizes[0]
        return [(i * width, 0, width, height) for i in range(len(self.sizes))]

    def screenshot(self, path):
        import dbus
        bus = dbus.bus.BusConnection(self.bus.address)
        try:
            read, write = os.pipe()
            shot = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"), "org.kde.KWin.ScreenShot2")
            x, y, w, h = (0, 0, sum(s[0] for s in self.sizes), max(s[1] for s in self.sizes))
            meta = shot.CaptureArea(x, y, w, h, {"native-resolution": True}, dbus.types.UnixFd(write))
            os.close(write)
            with os.fdopen(read, "rb") as f:
                data = f.read()
        finally:
            bus.close()
        raw = path + ".bgra"
        with open(raw, "wb") as f:
            f.write(data[:int(meta["stride"]) * int(meta["height"])])
        # QImage's 32-bit formats lie in memory as B, G, R, A on a little-endian machine.
        subprocess.run(["convert", "-size", f"{int(meta['stride']) // 4}x{int(meta['height'])}", "-depth", "8",
                        f"bgra:{raw}", "-alpha", "off", path], check=True, capture_output=True)
        os.remove(raw)


class KwinPointer(_WirePointer):
    """KWin's fake input device: absolute motion and button presses, each handled before the
    call returns."""

    def __init__(self, kwin):
        self._connection = wayland_wire.Connection(kwin.env())
        self._fake = self._connection.bind("org_kde_kwin_fake_input", 4)
        self._connection.send(self._fake, 0, wayland_wire._string("moku-e2e"), wayland_wire._string("tests"))
        self._connection.roundtrip()

    def move(self, x, y):
        self.position = (x, y)
        self._connection.send(self._fake, 9, wayland_wire.fixed(x), wayland_wire.fixed(y))
        self._connection.roundtrip()

    def _button(self, button, state):
        self._connection.send(self._fake, 2, wayland_wire.uint(BTN_LEFT + _evdev_offset(button)), wayland_wire.uint(state))
        self._connection.roundtrip()



def _evdev_offset(button):
    """X's button numbers (1 left, 2 middle, 3 right) as offsets from BTN_LEFT."""
    return {1: 0, 2: 2, 3: 1}[button]


# --- mutter

class Mutter(Compositor):
    kind = "mutter"

    def __init__(self, sizes):
        super().__init__(sizes)
        base = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8",
                "XDG_CONFIG_HOME": os.path.join(self.home, ".config"), "DBUS_SYSTEM_BUS_ADDRESS": "disabled:",
                "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1"}
        self.bus = Bus(base)
        self._closers.append(self.bus.stop)
        env = {**base, "DBUS_SESSION_BUS_ADDRESS": self.bus.address}
        # The screen cast behind the pointer needs PipeWire and its session manager.
        self._spawn(["pipewire"], env)
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), 30, "PipeWire")
        self._spawn(["wireplumber"], env)
        monitors = [a for w, h in self.sizes for a in ("--virtual-monitor", f"{w}x{h}")]
        self.process = self._spawn(["mutter", "--wayland", "--headless", "--sm-disable",
                                    "--wayland-display", self.socket, *monitors], env)
        self._wait_socket(60)
        self._client_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.pointer = MutterPointer(self)
        self._closers.append(self.pointer.close)
        # mutter starts Xwayland with an authority file of its own in the runtime folder.
        self._client_env["DISPLAY"] = self._x_display()
        self._client_env["XAUTHORITY"] = self._x_authority()
        self._wait_x(30)
        # The pointer is moved once before a client starts, or none sees where it is.
        self.pointer.move(1, 1)

    def _x_authority(self):
        return wait_for(lambda: (glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*")) or [None])[0], 30,
                        "mutter's X authority", self.process, self.output)

    def _x_display(self):
        def find():
            match = re.search(r"Using public X11 display (:\d+)", self.output())
            return match.group(1) if match else None
        return wait_for(find, 60, "mutter's Xwayland display", self.process, self.output)


class MutterPointer:
    """A remote desktop session of mutter's, bound to a screen cast of each monitor: absolute
    motion is counted in a stream's monitor, so each move goes to the stream holding it."""

    def __init__(self, mutter):
        import dbus
        self._dbus = dbus
        self._mutter = mutter
        self._bus = dbus.bus.BusConnection(mutter.bus.address)
        wait_for(lambda: self._bus.name_has_owner("org.gnome.Mutter.RemoteDesktop"), 60,
                 "mutter's remote desktop service", mutter.process, mutter.output)
        remote = dbus.Interface(self._bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"),
                                "org.gnome.Mutter.RemoteDesktop")
        session_path = remote.CreateSession()
        self._session = dbus.Interface(self._bus.get_object("org.gnome.Mutter.RemoteDesktop", session_path),
                                       "org.gnome.Mutter.RemoteDesktop.Session")
        session_id = self._bus.get_object("org.gnome.Mutter.RemoteDesktop", session_path).Get(
            "org.gnome.Mutter.RemoteDesktop.Session", "SessionId", dbus_interface="org.freedesktop.DBus.Properties")
        cast = dbus.Interface(self._bus.get_object("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast"),
                              "org.gnome.Mutter.ScreenCast")
        cast_path = cast.CreateSession({"remote-desktop-session-id": session_id})
        cast_session = dbus.Interface(self._bus.get_object("org.gnome.Mutter.ScreenCast", cast_path),
                                      "org.gnome.Mutter.ScreenCast.Session")
        self._streams = []
        for connector, frame in zip(self._connectors(), mutter.output_frames()):
            self._streams.append((cast_session.RecordMonitor(connector, {}), frame))
        self._session.Start()
        # A key pressed and released through the session gives mutter's seat its keyboard.
        self._session.NotifyKeyboardKeycode(KEY_LEFTSHIFT, True)
        self._session.NotifyKeyboardKeycode(KEY_LEFTSHIFT, False)

    def _connectors(self):
        config = self._dbus.Interface(self._bus.get_object("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig"),
                                      "org.gnome.Mutter.DisplayConfig")
        _, monitors, logical, _ = config.GetCurrentState()
        # Left to right, as the logical monitors lie.
        placed = sorted(((int(l[0]), str(m[0])) for l in logical for m in l[5]), key=lambda p: p[0])
        return [connector for _, connector in placed]

    def move(self, x, y):
        self.position = (x, y)
        for stream, (sx, sy, w, h) in self._streams:
            if sx <= x < sx + w and sy <= y < sy + h:
                self._session.NotifyPointerMotionAbsolute(stream, float(x - sx), float(y - sy))
                return
        raise AssertionError(f"({x}, {y}) lies on no monitor of {self._streams}")

    def _button(self, button, pressed):
        self._session.NotifyPointerButton(BTN_LEFT + _evdev_offset(button), pressed)

    def press(self, button=1):
        self._button(button, True)

    def release(self, button=1):
        self._button(button, False)

    def click(self, button=1):
        self.press(button)
        self.release(button)

    def close(self):
        try:
            self._session.Stop()
        finally:
            self._bus.close()


def _gnome_shell(sizes, **options):
    from .gnome_shell import GnomeShell  # it builds on Mutter above
    return GnomeShell(sizes, **options)


KINDS = {"sway": Sway, "kwin": Kwin, "mutter": Mutter, "gnome-shell": _gnome_shell}


def start_compositor(kind, *sizes, **options):
    """Starts `kind` ("sway", "kwin", "mutter" or "gnome-shell") headless with one output per
    size ("1280x800" in layout pixels, "1280x800@2" at scale 2 where the compositor allows),
    and answers it once its pointer and its Xwayland are ready. `options` go to the
    compositor's class (gnome-shell's extensions)."""
    return KINDS[kind](sizes, **options)

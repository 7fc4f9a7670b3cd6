"""Perching in Wayland sessions: under sway and under KWin, started headless, the page hears
the frame and application of the frontmost native Wayland window and of an X11 window,
where the compositor put them. sway tells through its IPC socket, KWin through the script
Moku gives it, which only KWin may answer through."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.compositors import start_compositor
from moku_e2e.processes import stop_process

HELPERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "helpers")
NATIVE_APP = "moku.e2e.native"

LISTEN = """
mokuDesktop.onActiveWindow(function (info) { report('perch', info); });
mokuDesktop.setWindowPerch(true);
true
"""


class WaylandPerchCase(MokuTestCase):
    compositor = None

    @classmethod
    def setUpClass(cls):
        # The compositor stands where the other tests' X server stands.
        cls.x = start_compositor(cls.compositor, "1280x800")

    def client(self, args, **env):
        process = subprocess.Popen(args, env=dict(os.environ, **self.x.env(), **env), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, process)
        return process

    def native_window(self, width=700, height=500):
        return self.client([sys.executable, os.path.join(HELPERS, "native_window.py"), NATIVE_APP, "native",
                            str(width), str(height)], GDK_BACKEND="wayland")

    def x_window(self, geometry="640x480"):
        return self.client(["xlogo", "-geometry", geometry])

    def x_frame(self, title="xlogo"):
        """The X window's (x, y, width, height) as the X server has it."""
        env = dict(os.environ, **self.x.env())
        text = subprocess.run(["xwininfo", "-name", title], env=env, capture_output=True, text=True).stdout
        get = lambda label: int(re.search(label + r":\s+(-?\d+)", text).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def start_pet(self):
        # Moku is a client of the compositor's session: its runtime folder and bus.
        moku = self.start(XDG_RUNTIME_DIR=self.x.runtime)
        self.recorder.run_in_page(LISTEN)
        return moku

    def reported(self, name, frame, since=0.0, timeout=30):
        """Waits for the page to hear the window of `name` at `frame` (a function giving
        (x, y, width, height), asked again while waiting)."""
        def heard():
            candidates = [e["data"] for e in self.recorder.events("perch") if e["at"] >= since and e["data"]["appName"] == name]
            if not candidates:
                return None  # the compositor is asked only once there is something to compare
            expected = frame()
            return next((d for d in candidates if (d["x"], d["y"], d["width"], d["height"]) == expected), None)
        return wait_until(heard, timeout, f"{name} at {frame()}; last reports: {self.last_reports()}")

    def last_reports(self, count=3):
        return [e["data"] for e in self.recorder.events("perch")][-count:]


class SwayPerchTest(WaylandPerchCase):
    compositor = "sway"

    def views(self):
        """sway's windows: (app id or X class, frame with the title bar), from its own tree."""
        found = []
        for node in self.x.views():
            name = node.get("app_id") or (node.get("window_properties") or {}).get("class")
            r, deco = node["rect"], node.get("deco_rect") or {"height": 0}
            found.append((name, (r["x"], r["y"] - deco["height"], r["width"], r["height"] + deco["height"])))
        return found

    def frame_of(self, name):
        return dict(self.views()).get(name)

    def test_reports_a_native_window_and_a_floating_x11_window_where_sway_put_them(self):
        self.native_window()
        wait_until(lambda: self.frame_of(NATIVE_APP), 30, "the native window in sway's tree")
        self.start_pet()
        self.reported(NATIVE_APP, lambda: self.frame_of(NATIVE_APP))

        # An X11 window floated over the tiled ones: sway puts it where it is told, and the
        # X server, which knows nothing of sway's tree, says where that is.
        now = time.monotonic()
        self.x_window()
        wait_until(lambda: self.frame_of("XLogo"), 30, "the X window in sway's tree")
        def placed():
            # A window just mapped may take a resize before sway settled it: asked again until it holds.
            self.x.swaymsg('[class="XLogo"]', "floating enable, resize set 640 480, move position 100 120")
            return self.x_frame() == (100, 120, 640, 480)
        wait_until(placed, 15, f"the X window placed; it is at {self.x_frame()}")
        self.reported("XLogo", self.x_frame, now)

        # The native window takes the focus, but the floating window still lies above it.
        self.x.swaymsg(f'[app_id="{NATIVE_APP}"]', "focus")
        now = time.monotonic()
        self.x.swaymsg('[class="XLogo"]', "move position 300 200")
        self.reported("XLogo", lambda: (300, 200, 640, 480), now)

        # Sent to the scratchpad, it is out of sight: the native window is in front again.
        now = time.monotonic()
        self.x.swaymsg('[class="XLogo"]', "move scratchpad")
        self.reported(NATIVE_APP, lambda: self.frame_of(NATIVE_APP), now)


class KWinScripts:
    """Scripts of the test's own that ask KWin where it put its windows, or move them."""

    def __init__(self, kwin):
        import dbus
        self._dbus = dbus
        self._kwin = kwin
        self._bus = dbus.bus.BusConnection(kwin.bus.address)
        self._count = 0

    def run(self, body):
        """Runs `body` in KWin; what it prints with say() comes back, one JSON value a line."""
        self._count += 1
        tag = f"MOKU-E2E-{os.getpid()}-{self._count}"
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
            f.write(f"function say(v) {{ print('{tag} ' + JSON.stringify(v)); }}\n{body}\nprint('{tag} end');\n")
        try:
            # loadScript is overloaded: the signature is named, not looked up.
            self._scripting("loadScript", "ss", (f.name, tag))
            # Not by its number: KWin 5.27 may give a new script the number of one still loaded.
            self._scripting("start", "", ())
            pattern = re.compile(rf"{tag} (.*)")
            lines = wait_until(lambda: (lambda found: found if found and found[-1] == "end" else None)(
                pattern.findall(self._kwin.output())), 15, "KWin to run the test's script")
            self._scripting("unloadScript", "s", (tag,))
        finally:
            os.remove(f.name)
        return [json.loads(line) for line in lines[:-1]]

    def _scripting(self, method, signature, args):
        return self._bus.call_blocking("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method, signature, args)

    def script_loaded(self, name):
        return bool(self._scripting("isScriptLoaded", "s", (name,)))

    # KWin 6 lists its windows with windowList(), 5.27 with clientList().
    WINDOWS = "var list = workspace.windowList ? workspace.windowList() : workspace.clientList();"

    def frames(self):
        """Each window's frame by its class, as KWin has them."""
        found = self.run(self.WINDOWS + """
            for (var i = 0; i < list.length; i++) {
              var g = list[i].frameGeometry;
              say([String(list[i].resourceClass), g.x, g.y, g.width, g.height]);
            }""")
        return {w[0]: tuple(w[1:]) for w in found}

    def frame_of(self, resource_class):
        return self.frames().get(resource_class)

    def class_of(self, name):
        """KWin's name for the class `name`: KWin 6 keeps an X11 window's class as written
        ("XLogo"), 5.27 wrote it in lower case."""
        return next((c for c in self.frames() if c.lower() == name.lower()), None)

    def change(self, resource_class, statement):
        """Runs `statement` on each window of `resource_class`, named `w` there."""
        self.run(self.WINDOWS + f"""
            for (var i = 0; i < list.length; i++) {{
              var w = list[i];
              if (String(w.resourceClass) === {json.dumps(resource_class)}) {{ {statement} }}
            }}""")

    def move(self, resource_class, x, y):
        self.change(resource_class, f"var g = w.frameGeometry; "
                                    f"w.frameGeometry = {{x: {x}, y: {y}, width: g.width, height: g.height}};")

    def connections_of(self, pid):
        """The unique names that process `pid` holds on KWin's bus."""
        bus = self._dbus.Interface(self._bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                   "org.freedesktop.DBus")
        names = []
        for name in bus.ListNames():
            if not name.startswith(":"):
                continue
            try:
                if int(bus.GetConnectionUnixProcessID(name)) == pid:
                    names.append(str(name))
            except self._dbus.DBusException:
                pass
        return names

    def send_report(self, destination, report):
        """Calls Moku's report receiver as any program could; answers the error's name, or None."""
        try:
            self._bus.call_blocking(destination, "/com/brindlewood/mokupet/WindowReport",
                                    "com.brindlewood.mokupet.WindowReport", "Windows", "s", (report,))
            return None
        except self._dbus.DBusException as error:
            return error.get_dbus_name()

    def close(self):
        self._bus.close()


class KWinPerchTest(WaylandPerchCase):
    compositor = "kwin"

    def setUp(self):
        super().setUp()
        self.kwin = KWinScripts(self.x)
        self.addCleanup(self.kwin.close)

    def test_reports_a_native_and_an_x11_window_where_kwin_put_them_and_takes_reports_from_kwin_only(self):
        self.native_window()
        wait_until(lambda: self.kwin.frame_of(NATIVE_APP), 30, "the native window in KWin")
        moku = self.start_pet()
        self.reported(NATIVE_APP, lambda: self.kwin.frame_of(NATIVE_APP))

        # An X11 window, activated on top: its frame holds the X window and KWin's title bar.
        now = time.monotonic()
        self.x_window()
        x_class = wait_until(lambda: self.kwin.class_of("xlogo"), 30, "the X window in KWin")
        heard = self.reported(x_class, lambda: self.kwin.frame_of(x_class), now)
        x, y, width, height = self.x_frame()
        self.assertTrue(heard["x"] <= x and heard["y"] < y and x + width <= heard["x"] + heard["width"]
                        and y + height <= heard["y"] + heard["height"], f"{heard} holds the X window {self.x_frame()}")

        # Another program calling Moku's receiver with a window of its own is refused.
        spoof = json.dumps({"windows": [{"class": "spoofed", "pid": 4242, "type": "normal", "shown": True,
                                         "frame": {"x": 10, "y": 10, "width": 900, "height": 700}}]})
        answers = [self.kwin.send_report(name, spoof) for name in self.kwin.connections_of(moku.pid)]
        self.assertIn("org.freedesktop.DBus.Error.AccessDenied", answers)

        # KWin's own reports go on: the window moved is heard, and the spoofed one never was.
        now = time.monotonic()
        self.kwin.move(x_class, 200, 150)
        self.reported(x_class, lambda: self.kwin.frame_of(x_class), now)
        self.assertEqual(self.kwin.frame_of(x_class)[:2], (200, 150))
        self.assertNotIn("spoofed", {e["data"]["appName"] for e in self.recorder.events("perch")})

        # Minimized, the X window is out of sight: the native window is in front again.
        now = time.monotonic()
        self.kwin.change(x_class, "w.minimized = true;")
        self.reported(NATIVE_APP, lambda: self.kwin.frame_of(NATIVE_APP), now)

        # Moku quits and takes its script back: nothing is left calling a receiver that is gone.
        self.assertTrue(self.kwin.script_loaded("moku-window-report"))
        self.recorder.run_in_page("mokuDesktop.quitApp(); true")
        moku.wait(30)
        self.assertFalse(self.kwin.script_loaded("moku-window-report"))

if __name__ == "__main__":
    unittest.main()

"""X servers, message buses and X helpers for the end-to-end tests."""
import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from .processes import stop_process

SHARED_TOOLS = os.environ.get("MOKU_SHARED_TOOLS", "")


_DISPLAY_CLAIMS = "/tmp/moku-e2e-displays"


def _display_in_use(n):
    return os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock")


def _claim_display():
    """A free display number and the claim on it: test runs in parallel never pick the same
    number between looking and starting their server. The claim ends with the process."""
    os.makedirs(_DISPLAY_CLAIMS, exist_ok=True)
    for n in range(120, 400):
        if _display_in_use(n):
            continue
        claim = open(os.path.join(_DISPLAY_CLAIMS, f"{n}.lock"), "w")
        try:
            fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            claim.close()
            continue
        if _display_in_use(n):
            claim.close()
            continue
        return n, claim
    raise RuntimeError("no free X display number")


def _wait_until(check, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class XServer:
    """Xvfb with one screen, or, given several sizes, a headless Xorg whose monitors GTK sees."""

    def __init__(self, *sizes, depth=24):
        self.sizes = sizes or ("1280x800",)
        self.number, self._claim = _claim_display()
        self.name = f":{self.number}"
        self._process = None
        self._pid = None
        if len(sizes) > 1 or os.environ.get("MOKU_E2E_XORG") == "1":
            tool = os.path.join(SHARED_TOOLS, "x-monitors") if SHARED_TOOLS else shutil.which("x-monitors")
            if not tool or not os.path.exists(tool):
                raise RuntimeError("x-monitors is needed for several monitors (set MOKU_SHARED_TOOLS)")
            out = subprocess.run([tool, self.name, *self.sizes], check=True, capture_output=True, text=True)
            self._pid = int(out.stdout.strip().splitlines()[-1])
            # The dummy driver reports the outputs after the first as disconnected until a
            # client probes them, and GTK takes no monitor from a disconnected output.
            self.run(["xrandr"])
            in_use_but_disconnected = re.compile(r"^\S+ disconnected \d+x\d+\+\d+\+\d+", re.M)
            _wait_until(lambda: not in_use_but_disconnected.search(self.run(["xrandr", "--current"]).stdout), 10,
                        "the monitors to be connected")
        else:
            self._process = subprocess.Popen(
                # -noreset: a test that quits the pet and starts it again must not meet a server
                # that is resetting because its last client left.
                ["Xvfb", self.name, "-noreset", "-screen", "0", f"{self.sizes[0]}x{depth}", "-nolisten", "tcp",
                 "+extension", "RANDR"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _wait_until(lambda: self.run(["xdpyinfo"], check=False).returncode == 0, 10, "Xvfb")

    def env(self):
        return {"DISPLAY": self.name}

    def run(self, args, check=True, **kwargs):
        env = dict(os.environ, DISPLAY=self.name)
        done = subprocess.run(args, env=env, capture_output=True, text=True, **kwargs)
        if check and done.returncode != 0:
            raise AssertionError(f"{args} on {self.name} failed ({done.returncode}): {done.stderr.strip()}")
        return done

    def stop(self):
        if self._process:
            stop_process(self._process)
        elif self._pid:
            try:
                os.kill(self._pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            _wait_until(lambda: not os.path.exists(f"/tmp/.X11-unix/X{self.number}"), 10, "Xorg to stop")
        self._claim.close()

    # --- X helpers

    def windows(self, name, visible=True):
        """Windows whose title matches the pattern (xdotool matches case-insensitively)."""
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", name]
        out = self.run(args, check=False).stdout.split()
        return [int(w) for w in out]

    def geometry(self, window):
        """(x, y, width, height) of a window on the root, in device pixels."""
        text = self.run(["xwininfo", "-id", str(window)]).stdout
        get = lambda label: int(re.search(label + r":\s+(-?\d+)", text).group(1))
        return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height"))

    def start_test(self):
        """Each test meets the pointer where a freshly started Xvfb puts it, the middle of its
        screen (the server does not reset between tests)."""
        if self._process:
            width, height = (int(v) for v in self.sizes[0].split("x"))
            self.move_pointer(width // 2, height // 2)

    def move_pointer(self, x, y):
        self.run(["xdotool", "mousemove", str(x), str(y)])

    def click(self, button=1):
        self.run(["xdotool", "click", str(button)])

    def xrandr(self, *args):
        return self.run(["xrandr", *args])

    def screenshot(self, path):
        self.run(["import", "-window", "root", path])


class Bus:
    """A private D-Bus daemon, as the session bus or standing in for the system bus."""

    def __init__(self, env=None, config=None, command=()):
        """`env`: the environment of the daemon, which the services it starts on demand inherit;
        `config`: a configuration file instead of the stock session bus's; `command`: what to run
        the daemon under (setpriv ... to run it as another user)."""
        self._process = subprocess.Popen(
            [*command, "dbus-daemon", f"--config-file={config}" if config else "--session", "--nofork",
             "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        self.address = self._process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def stop(self):
        stop_process(self._process)
        self._process.stdout.close()


class Home:
    """A user's home with its own XDG folders, removed afterwards."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="moku-e2e-home-")
        self.runtime = os.path.join(self.path, "run")
        os.makedirs(self.runtime, mode=0o700)

    def env(self):
        return {
            "HOME": self.path,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_DATA_HOME": os.path.join(self.path, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.path, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(self.path, ".config"),
        }

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

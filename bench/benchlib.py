"""Shared pieces of the bench scripts: a headless X session, the programs measured, and
process-tree figures read from /proc."""
import http.server
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "bench")
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
CHROMIUM = "/usr/bin/chromium"
TICK = os.sysconf("SC_CLK_TCK")
WIDTH, HEIGHT = 1280, 800


# --- Process trees

def _stat(pid):
    """(ppid, cpu seconds of the process and its reaped children), or None when gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    ppid = int(fields[1])
    ticks = sum(int(v) for v in fields[11:15])  # utime stime cutime cstime
    return ppid, ticks / TICK


def tree(root):
    """The root and every process below it."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = _stat(int(name))
            if st:
                children.setdefault(st[0], []).append(int(name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if _stat(pid) is None:
            continue
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_seconds(pids):
    return sum(st[1] for st in (_stat(p) for p in pids) if st)


def memory_kb(pids):
    """(RSS, PSS) of the processes together, in kB, from smaps_rollup."""
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def open_fds(pids):
    total = 0
    for pid in pids:
        try:
            total += len(os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            pass
    return total


def names(pids):
    out = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                out.append(f.read().strip())
        except OSError:
            pass
    return out


class CpuMeter:
    """CPU share (cores) of a process tree and of extra processes over an interval."""

    def __init__(self, root, extra=()):
        self.root, self.extra = root, list(extra)

    def start(self):
        self._t0 = time.monotonic()
        self._pids0 = tree(self.root)
        self._tree0 = cpu_seconds(self._pids0)
        self._extra0 = cpu_seconds(self.extra)

    def stop(self):
        dt = time.monotonic() - self._t0
        pids = tree(self.root)
        # Processes that ended in between were reaped into their parent's figure.
        tree_cpu = cpu_seconds(pids) - self._tree0
        extra_cpu = cpu_seconds(self.extra) - self._extra0
        return tree_cpu / dt, extra_cpu / dt


def system_busy(seconds):
    """Share of all cores busy over `seconds` (how disturbed a measurement may be)."""
    def read():
        with open("/proc/stat") as f:
            parts = [int(v) for v in f.readline().split()[1:]]
        return sum(parts), parts[3] + parts[4]
    total0, idle0 = read()
    time.sleep(seconds)
    total1, idle1 = read()
    return 1 - (idle1 - idle0) / max(1, total1 - total0)


# --- X session

def _free_display():
    for n in range(150, 181):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise RuntimeError("no free display between :150 and :180")


class XSession:
    """Xvfb with a compositor, so a transparent window is really transparent."""

    def __init__(self, compositor=True):
        self.number = _free_display()
        self.name = f":{self.number}"
        self.xvfb = subprocess.Popen(["Xvfb", self.name, "-screen", "0", f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while subprocess.run(["xdpyinfo"], env=self.env(), capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.1)
        self.compositor = subprocess.Popen(["xcompmgr"], env=self.env(), stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL) if compositor else None
        time.sleep(0.3)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def env(self):
        return dict(os.environ, DISPLAY=self.name)

    def server_pids(self):
        return [p.pid for p in (self.xvfb, self.compositor) if p]

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env(), capture_output=True, text=True)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True, capture_output=True)

    def pet_box(self):
        """(x, y, width, height) of what is drawn over the grey desktop, or None."""
        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "screen.png")
            try:
                self.screenshot(shot)
            except subprocess.CalledProcessError:
                return None
            out = subprocess.run(["convert", shot, "-fuzz", "2%", "-format", "%@", "info:"],
                                 capture_output=True, text=True).stdout.strip()
        try:
            size, x, y = out.split("+")
            w, h = size.split("x")
            box = (int(x), int(y), int(w), int(h))
        except ValueError:
            return None
        return box if 0 < box[2] < WIDTH and 0 < box[3] < HEIGHT else None

    def stop(self):
        for p in (self.compositor, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


# --- Pages

def default_page(folder, mode, report_url=None, source=None, perching=None):
    """A copy of web/ in `folder`. mode: "still" (the pet is held where it sits), "walk"
    (it strolls without pauses, with the page's own walking pose and glide) or "natural"
    (as shipped). With report_url, the page's first script reports the time it ran. With
    perching True or False, the page starts with perching switched so in its settings."""
    shutil.copytree(source or os.path.join(ROOT, "web"), folder, ignore=shutil.ignore_patterns("dev"))
    index = os.path.join(folder, "index.html")
    with open(index, encoding="utf-8") as f:
        html = f.read()
    if report_url:
        html = html.replace("<head>", "<head>\n" + first_script(report_url), 1)
    if perching is not None:
        settings = {"walk": True, "speed": "normal", "size": "100", "perch": bool(perching)}
        html = html.replace("<head>", "<head>\n<script>localStorage.setItem('moku.settings', '"
                            + json.dumps(settings) + "');</script>", 1)
    if mode != "natural":
        shutil.copy(os.path.join(BENCH, "pages", "pet-mode.js"), folder)
        html = html.replace("</body>", f'<script>window.__benchMode = "{mode}";</script>\n'
                                       '<script src="pet-mode.js"></script>\n</body>', 1)
    with open(index, "w", encoding="utf-8") as f:
        f.write(html)
    return index


def test_page(folder, name, report_url=None):
    shutil.copytree(os.path.join(BENCH, "pages", name), folder)
    index = os.path.join(folder, "index.html")
    if report_url:
        with open(index, encoding="utf-8") as f:
            html = f.read()
        with open(index, "w", encoding="utf-8") as f:
            f.write(html.replace("<head>", "<head>\n" + first_script(report_url), 1))
    return index


def first_script(report_url):
    # An image request needs no CORS answer and works from file:// in every engine.
    return ('<script>new Image().src = "' + report_url +
            '?t=" + (performance.timeOrigin + performance.now());</script>')


class Reporter:
    """A loopback HTTP server that keeps what pages report: (path, query, arrival)."""

    def __init__(self):
        self.reports = []
        reports = self.reports

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                reports.append((url.path, dict(urllib.parse.parse_qsl(url.query)), time.time()))
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def wait(self, path, since, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for p, query, arrived in list(self.reports):
                if p == path and arrived >= since:
                    return query, arrived
            time.sleep(0.02)
        return None

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Typist(threading.Thread):
    """Types into `window` (of another application) until stopped: a key every `delay_ms`,
    in bursts of `burst` keys with `pause` seconds between them."""

    def __init__(self, session, window, delay_ms=100, burst=13, pause=0.0):
        super().__init__(daemon=True)
        self.session, self.window = session, window
        self.delay_ms, self.burst, self.pause = delay_ms, burst, pause
        self.stopping = threading.Event()
        self.keys = 0

    def run(self):
        self.session.xdotool("windowactivate", "--sync", self.window)
        text = ("moku perches " * 4)[:self.burst]
        while not self.stopping.is_set():
            self.session.xdotool("type", "--delay", self.delay_ms, text)
            self.keys += len(text)
            self.stopping.wait(self.pause)

    def stop(self):
        self.stopping.set()
        self.join(15)


# --- Programs

class Program:
    """A program measured: started on the session with a private home, stopped with its tree."""
    label = "?"

    def __init__(self, session):
        self.session = session
        self.home = tempfile.mkdtemp(prefix="moku-bench-")
        runtime = os.path.join(self.home, "run")
        os.mkdir(runtime, 0o700)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "HOME": self.home,
                    "DISPLAY": session.name, "XDG_RUNTIME_DIR": runtime,
                    "XDG_DATA_HOME": os.path.join(self.home, "data"),
                    "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
                    "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
                    "DBUS_SESSION_BUS_ADDRESS": "disabled:", "NO_AT_BRIDGE": "1"}
        self.process = None
        self.spawned_at = None

    def command(self, url):
        raise NotImplementedError

    def start(self, page_file):
        url = "file://" + urllib.parse.quote(page_file)
        self._log = open(os.path.join(self.home, "log.txt"), "wb")
        command = self.command(url)
        self.spawned_at = time.time()
        self.process = subprocess.Popen(command, env=self.env, stdout=self._log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        return self

    @property
    def pid(self):
        return self.process.pid

    def fit_window(self, timeout=20):
        """Puts the program's window at the top-left corner, the size of the screen (what
        Moku's window is here). False when no window showed in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.alive():
            found = self.session.xdotool("search", "--onlyvisible", "--pid", self.pid).stdout.split()
            if found:
                for window in found:
                    self.session.xdotool("windowmove", window, 0, 0)
                    self.session.xdotool("windowsize", window, WIDTH, HEIGHT)
                return True
            time.sleep(0.2)
        return False

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.process is None:
            return
        pids = tree(self.pid)
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # Helpers of its own that outlived it, in its tree or in its process group.
        for pid in pids[1:]:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self._log.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def log(self):
        try:
            with open(os.path.join(self.home, "log.txt"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""


class Moku(Program):
    label = "Moku"

    def __init__(self, session, bundle, extra_env=None):
        super().__init__(session)
        self.bundle = bundle
        self.env.update(extra_env or {})

    def start(self, page_file):
        # The bundle shows Resources/web/index.html: a copy with the page as that folder.
        copy = os.path.join(self.home, "Moku.app")
        shutil.copytree(self.bundle, copy, symlinks=True, ignore=shutil.ignore_patterns("web"))
        os.makedirs(os.path.join(copy, "Resources"), exist_ok=True)
        shutil.copytree(os.path.dirname(page_file), os.path.join(copy, "Resources", "web"))
        self._executable = os.path.join(copy, "bin", "moku")
        return super().start(os.path.join(copy, "Resources", "web", "index.html"))

    def command(self, url):
        return [self._executable]


def webkit_version():
    """(major, minor) of the installed WebKitGTK, (0, 0) when it is not installed."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libwebkit2gtk-4.1-0"], capture_output=True, text=True)
    parts = out.stdout.split(".")
    try:
        return int(parts[0]), int(parts[1])
    except (IndexError, ValueError):
        return 0, 0


class MiniBrowser(Program):
    """dmabuf: WebKit's default DMA-BUF renderer, or without it. like_moku: with the
    settings Moku uses on a machine without a GPU."""

    def __init__(self, session, dmabuf, like_moku=False):
        super().__init__(session)
        self.label = "MiniBrowser " + ("DMA-BUF" if dmabuf else "no DMA-BUF")
        self.flags = []
        if not dmabuf:
            self.env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
        if like_moku:
            # What Moku sets without a GPU: paint on the CPU, and composite only what changed
            # where WebKit clears only what it redraws (2.52 on; 2.50 composites the whole
            # window, its default).
            self.label = "MiniBrowser Moku settings"
            if webkit_version() >= (2, 52):
                self.flags = ["--features=UseDamagingInformationForCompositing"]
            self.env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "1"

    def command(self, url):
        # No toolbar (full screen) and a transparent background, like Moku's window; the
        # window is then sized like Moku's by fit_window.
        return [MINIBROWSER, "--full-screen", "--bg-color=rgba(0,0,0,0)", *self.flags, url]


class Chromium(Program):
    label = "Chromium app"

    def command(self, url):
        return [CHROMIUM, "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--no-default-browser-check", "--password-store=basic",
                f"--user-data-dir={os.path.join(self.home, 'chromium')}",
                f"--window-size={WIDTH},{HEIGHT}", "--window-position=0,0", f"--app={url}"]


def ensure_chromium():
    """Installs Debian's chromium when it is missing (sudo only when not root)."""
    if os.path.exists(CHROMIUM):
        return True
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    print("installing chromium (apt-get) ...", flush=True)
    ok = subprocess.run(sudo + ["apt-get", "install", "-y", "--no-install-recommends", "chromium"], env=env,
                        stdout=subprocess.DEVNULL).returncode == 0
    if not ok:
        subprocess.run(sudo + ["apt-get", "update"], env=env, stdout=subprocess.DEVNULL)
        ok = subprocess.run(sudo + ["apt-get", "install", "-y", "--no-install-recommends", "chromium"], env=env,
                            stdout=subprocess.DEVNULL).returncode == 0
    return ok and os.path.exists(CHROMIUM)


def find_bundle():
    """The built bundle: build-bench/ or build/ under the checkout, building it when absent."""
    for folder in ("build-bench", "build"):
        bundle = os.path.join(ROOT, folder, "Moku.app")
        if os.path.exists(os.path.join(bundle, "bin", "moku")):
            return bundle
    subprocess.run([os.path.join(ROOT, "tools", "build"), os.path.join(ROOT, "build")], check=True)
    return os.path.join(ROOT, "build", "Moku.app")

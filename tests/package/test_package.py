"""Moku's Debian package and archive for one release (MOKU_PACKAGE_RELEASE: debian12 or debian13)
on a root of that release that never saw the source: the package pulls in what it needs,
starts, validates and goes again without a trace; the archive installs beside it and on its
own; the other release's package is refused. Artifacts (screenshots, timings) stay in
<package folder>/package-test/."""
import glob
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))

from fresh_root import SUITES, FreshRoot, run  # noqa: E402
from moku_e2e.app import wait_until  # noqa: E402
from moku_e2e.desktop import _claim_display  # noqa: E402
from moku_e2e.pet import bright_spot  # noqa: E402
from moku_e2e.processes import stop_process  # noqa: E402
from moku_e2e.shape import takes_clicks  # noqa: E402
from moku_e2e.tray import StatusNotifierWatcher, TrayHost  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RELEASE = os.environ.get("MOKU_PACKAGE_RELEASE", "debian12")
# Where tools/package builds each release's package (build/ for the machine's own release).
FOLDERS = {release: os.environ.get(f"MOKU_PACKAGE_DIR_{release.upper()}", os.path.join(SOURCE, f"build-{release}"))
           for release in SUITES}
BUILD = FOLDERS[RELEASE]
ARTIFACTS = os.path.join(BUILD, "package-test")
ROOTS = os.path.abspath(os.environ.get("MOKU_ROOTS_DIR") or os.path.join(SOURCE, "build-roots"))
# Libraries whose package name differs between the releases: the package must name its own
# (Debian 13 adds the Abseil it was built with: libre2-11-absl20240722).
OWN_LIBRARIES = {"debian12": ("libre2-9",), "debian13": ("libre2-11",)}
ID = "com.brindlewood.mokupet"
USER = "pet"


class Timings:
    def __init__(self):
        self.steps = []
        self._started = time.monotonic()

    def step(self, name):
        now = time.monotonic()
        self.steps.append((name, now - self._started))
        self._started = now
        print(f"  {self.steps[-1][1]:6.1f} s  {name}", flush=True)

    def write(self, path):
        with open(path, "w", encoding="utf-8") as f:
            for name, seconds in self.steps:
                f.write(f"{seconds:7.1f} s  {name}\n")
            f.write(f"{sum(s for _, s in self.steps):7.1f} s  in all\n")


class Display:
    """Xvfb started inside the root. The machine's X clients (xdotool, the screenshot, the
    input-shape reader) reach it through its abstract socket."""

    def __init__(self, root):
        self.number, self._claim = _claim_display()
        self.name = f":{self.number}"
        self._process = subprocess.Popen(
            root.command(["Xvfb", self.name, "-screen", "0", "1280x800x24", "-nolisten", "tcp"]),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.run(["xdpyinfo"], check=False).returncode == 0, 30, "Xvfb in the root")

    def run(self, args, check=True):
        done = subprocess.run(args, env=dict(os.environ, DISPLAY=self.name), capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"{args} failed: {done.stderr.strip()}")
        return done

    def pet_windows(self):
        return [int(w) for w in self.run(["xdotool", "search", "--onlyvisible", "--name", "^Moku$"],
                                         check=False).stdout.split()]

    def stop(self):
        stop_process(self._process)
        self._claim.close()


class AbstractBus:
    """A session bus on an abstract socket, which programs in the root reach too (a chroot
    shares the machine's network namespace), with a tray host's watcher on it."""

    def __init__(self):
        address = f"unix:abstract=/tmp/moku-package-test-{os.getpid()}-{time.monotonic_ns()}"
        self._process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address", address,
                                          "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                         text=True)
        self.address = self._process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")
        self.watcher = StatusNotifierWatcher({"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, self.address)
        self.host = TrayHost(self.address)

    def stop(self):
        self.host.close()
        self.watcher.stop()
        stop_process(self._process)
        self._process.stdout.close()


def bright_pixels(png, threshold=600):
    """How many pixels of a screenshot are pale: the pet, and a panel when one is open."""
    image = GdkPixbuf.Pixbuf.new_from_file(png)
    pixels, stride, channels = image.get_pixels(), image.get_rowstride(), image.get_n_channels()
    return sum(1 for y in range(0, image.get_height(), 2) for x in range(0, image.get_width(), 2)
               if sum(pixels[y * stride + x * channels + c] for c in range(3)) >= threshold)


def exec_program(entry_path):
    """The program a desktop entry of tools/install starts: its Exec value, one quoted path."""
    with open(entry_path, encoding="utf-8") as f:
        text = f.read()
    value = re.search(r"^Exec=(.*)$", text, re.M).group(1)
    value = value.replace("\\\\", "\\")
    if value.startswith('"') and value.endswith('"'):
        value = re.sub(r'\\(["`$\\])', r"\1", value[1:-1])
    return value.replace("%%", "%")


class PackageOnAFreshDebian(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.timings = Timings()
        run([os.path.join(SOURCE, "tools", "package"), RELEASE, BUILD])
        cls.deb = glob.glob(os.path.join(BUILD, "moku_*.deb"))[0]
        cls.tarball = glob.glob(os.path.join(BUILD, "Moku-*-linux-*.tar.gz"))[0]
        cls.timings.step("tools/package")

    @classmethod
    def tearDownClass(cls):
        cls.timings.write(os.path.join(ARTIFACTS, "timings.txt"))

    def test_the_package_passes_lintian(self):
        # Deliberate warnings are overridden in the package, each with its reason; any other
        # warning or error fails.
        done = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-info", "--pedantic", self.deb],
                              capture_output=True, text=True, cwd=ARTIFACTS)
        with open(os.path.join(ARTIFACTS, "lintian.txt"), "w", encoding="utf-8") as f:
            f.write(done.stdout + done.stderr)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # Built with Debian's hardening flags: not even the pedantic hardening notes.
        self.assertNotIn(" hardening-", done.stdout)
        self.timings.step("lintian")

    def test_the_archives_hold_what_they_promise(self):
        fields = {name: run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()
                  for name in ("Package", "Version", "Depends", "Recommends", "Section", "Homepage", "Maintainer")}
        with open(os.path.join(BUILD, "Moku.app", "Info.json"), encoding="utf-8") as f:
            version = re.search(r'"version":\s*"([^"]+)"', f.read()).group(1)
        self.assertEqual(fields["Package"], "moku")
        # The release in Debian's way: 1.3.0~deb12u1 and 1.3.0~deb13u1, both before 1.3.0.
        self.assertRegex(fields["Version"], rf"^{re.escape(version)}~deb{RELEASE[len('debian'):]}u[1-9][0-9]*$")
        self.assertTrue(os.path.basename(self.deb).startswith(f"moku_{fields['Version']}_"))
        self.assertTrue(os.path.basename(self.tarball).startswith(f"Moku-{version}-linux-"))
        self.assertTrue(os.path.basename(self.tarball).endswith(f"-{RELEASE}.tar.gz"))
        depends = [d.strip().split(" ")[0] for d in re.split(r"[,|]", fields["Depends"])]
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libarchive13", "libsodium23", "libpulse0"):
            self.assertTrue(library in depends or library + "t64" in depends, (library, depends))
        for release, libraries in OWN_LIBRARIES.items():
            for library in libraries:
                named = any(d == library or d.startswith(library + "-") for d in depends)
                self.assertEqual(named, release == RELEASE, (library, depends))
        self.assertIn("ca-certificates", fields["Depends"])
        self.assertIn("pulseaudio | pipewire-pulse", fields["Recommends"])
        self.assertTrue(fields["Homepage"].startswith("https://"))
        files = run(["dpkg-deb", "-c", self.deb]).stdout
        for path in ("./usr/lib/moku/Moku.app/bin/moku", "./usr/lib/moku/Moku.app/Info.json",
                     "./usr/lib/moku/Moku.app/Package.json", "./usr/lib/moku/Moku.app/Resources/web/index.html",
                     f"./usr/share/applications/{ID}.desktop", f"./usr/share/metainfo/{ID}.metainfo.xml",
                     f"./usr/share/icons/hicolor/scalable/apps/{ID}.svg",
                     f"./usr/share/icons/hicolor/48x48/apps/{ID}.png", f"./usr/share/icons/hicolor/128x128/apps/{ID}.png",
                     f"./usr/share/icons/hicolor/256x256/apps/{ID}.png"):
            self.assertIn(" " + path + "\n", files)
        self.assertRegex(files, r" \./usr/bin/moku -> \.\./lib/moku/Moku\.app/bin/moku\n")
        members = run(["tar", "-tzf", self.tarball]).stdout.split()
        self.assertIn("Moku/install", members)
        self.assertIn("Moku/Moku.app/bin/moku", members)
        # The archive's bundle is a per-user one: it keeps updating itself.
        self.assertNotIn("Moku/Moku.app/Package.json", members)
        # The page developers' notes stay in the source tree.
        self.assertNotIn(" ./usr/lib/moku/Moku.app/Resources/web/README.md\n", files)
        self.assertNotIn("Moku/Moku.app/Resources/web/README.md", members)

    def test_one_text_and_one_menu_entry(self):
        unpacked = os.path.join(ARTIFACTS, "unpacked")
        shutil.rmtree(unpacked, ignore_errors=True)
        run(["dpkg-deb", "-x", self.deb, unpacked])
        flat = lambda text: " ".join(text.split())
        # What Moku runs on, said once: the package's description, its manual, its AppStream
        # data and the README all say the same sentence.
        description = flat(run(["dpkg-deb", "-f", self.deb, "Description"]).stdout)
        sentence = re.search(r"It runs in [^.]*\.", description).group(0)
        self.assertIn("Wayland sessions", sentence)
        manual = flat(run(["gzip", "-dc", os.path.join(unpacked, "usr/share/man/man1/moku.1.gz")]).stdout)
        with open(os.path.join(unpacked, f"usr/share/metainfo/{ID}.metainfo.xml"), encoding="utf-8") as f:
            metainfo = flat(f.read())
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = flat(f.read())
        for name, text in (("manual", manual), ("AppStream", metainfo), ("README", readme)):
            self.assertIn(sentence[:-1], text, name)
        # The bundle carries the menu entry the package installs: tools/install writes it too.
        with open(os.path.join(unpacked, f"usr/share/applications/{ID}.desktop"), encoding="utf-8") as f:
            entry = f.read()
        with open(os.path.join(unpacked, f"usr/lib/moku/Moku.app/Resources/{ID}.desktop"), encoding="utf-8") as f:
            self.assertEqual(f.read(), entry)
        self.assertIn("GenericName[zh_CN]=", entry)

    def test_on_a_fresh_root_of_its_release(self):
        t = self.timings
        with FreshRoot(ARTIFACTS, RELEASE, cache=os.path.join(ROOTS, RELEASE), log=print) as root:
            t.step("the fresh root")
            root.apt("update")
            # The other release's package is refused, with apt's word on the library it lacks.
            for other in SUITES:
                found = glob.glob(os.path.join(FOLDERS[other], "moku_*.deb"))
                if other == RELEASE:
                    continue
                if not found:
                    print(f"  (no {other} package in {FOLDERS[other]}: its refusal is not checked)")
                    continue
                shutil.copy(found[0], root.inside("/root"))
                refused = root.run(["apt-get", "install", "-y", "-q", "/root/" + os.path.basename(found[0])],
                                   env={"DEBIAN_FRONTEND": "noninteractive"}, check=False)
                self.assertNotEqual(refused.returncode, 0, refused.stdout)
                self.assertIn("moku : Depends:", refused.stdout + refused.stderr)
                self.assertNotEqual(root.run(["dpkg", "-s", "moku"], check=False).returncode, 0)
                os.remove(root.inside("/root/" + os.path.basename(found[0])))
            root.run(["useradd", "--create-home", "--shell", "/bin/sh", USER])
            uid = int(root.run(["id", "-u", USER]).stdout)
            runtime = f"/run/user/{uid}"
            os.makedirs(root.inside(runtime), mode=0o700)
            os.chown(root.inside(runtime), uid, uid)
            t.step("apt-get update, a user")

            shutil.copy(self.deb, root.inside("/root"))
            root.apt("install", "/root/" + os.path.basename(self.deb))
            t.step("apt-get install ./moku_*.deb")
            # Nothing to build with in there: the package brought only what runs.
            self.assertEqual(root.run(["sh", "-c", "command -v cc c++ g++ gcc"], check=False).stdout, "")
            packages = root.run(["dpkg-query", "-W", "-f", "${Package}\\n"]).stdout.split()
            self.assertEqual([p for p in packages if p.endswith("-dev")], [])
            put_down = [line for line in root.run(["dpkg", "-L", "moku"]).stdout.splitlines()
                        if line.startswith("/") and not os.path.isdir(root.inside(line))]
            self.assertIn("/usr/bin/moku", put_down)

            # Validated as they lie on the installed system.
            run(["desktop-file-validate", root.inside(f"/usr/share/applications/{ID}.desktop")])
            run(["appstreamcli", "validate", "--no-net", "--pedantic",
                 root.inside(f"/usr/share/metainfo/{ID}.metainfo.xml")])
            t.step("desktop-file-validate, appstreamcli validate")

            root.apt("install", "--no-install-recommends", "xvfb")
            display = Display(root)
            try:
                t.step("Xvfb in the root")
                env = {"HOME": f"/home/{USER}", "XDG_RUNTIME_DIR": runtime, "DISPLAY": display.name,
                       "DBUS_SESSION_BUS_ADDRESS": "disabled:", "NO_AT_BRIDGE": "1"}
                self.start_and_see_the_pet(root, display, ["moku"], env, "package.png",
                                           "/usr/lib/moku/Moku.app/bin/moku")
                t.step("moku starts from the package and its page answers")

                # The screenshots the AppStream data names: the pet, and a panel opened from the
                # tray (a tray host on a session bus; the bus lets in only its own user, root).
                bus = AbstractBus()
                try:
                    os.makedirs(root.inside("/run/user/0"), mode=0o700, exist_ok=True)
                    root_env = dict(env, HOME="/root", XDG_RUNTIME_DIR="/run/user/0",
                                    DBUS_SESSION_BUS_ADDRESS=bus.address)

                    def open_settings(process, shot):
                        item = bus.host.wait_for_item(timeout=30, owner_pid=process.pid)
                        before = bright_pixels(shot)
                        settings = os.path.join(ARTIFACTS, "settings.png")
                        item.menu().click("设置")

                        def panel_shown():
                            display.run(["import", "-window", "root", settings])
                            return bright_pixels(settings) > before + 2000

                        wait_until(panel_shown, 30, "the settings panel")

                    self.start_and_see_the_pet(root, display, ["moku"], root_env, "pet.png",
                                               "/usr/lib/moku/Moku.app/bin/moku", user=None, then=open_settings)
                finally:
                    bus.stop()
                t.step("the screenshots: the pet and its settings panel")

                # The archive beside the package: the user's own copy wins in the menu.
                shutil.copy(self.tarball, root.inside(f"/home/{USER}"))
                name = os.path.basename(self.tarball)
                root.run(["sh", "-c", f"cd && tar xf {name} && Moku/install"], user=USER, env=env)
                user_entry = root.inside(f"/home/{USER}/.local/share/applications/{ID}.desktop")
                self.assertTrue(os.path.exists(root.inside(f"/usr/share/applications/{ID}.desktop")))
                program = exec_program(user_entry)
                self.assertEqual(program, f"/home/{USER}/.local/opt/Moku.app/bin/moku")
                # The package's entry, but for the program it starts.
                with open(root.inside(f"/usr/share/applications/{ID}.desktop"), encoding="utf-8") as f:
                    system_lines = [line for line in f.read().splitlines() if not line.startswith("Exec=")]
                with open(user_entry, encoding="utf-8") as f:
                    self.assertEqual([line for line in f.read().splitlines() if not line.startswith("Exec=")],
                                     system_lines)
                self.start_and_see_the_pet(root, display, [program], env, "per-user.png", program)
                root.run(["sh", "-c", "cd && Moku/install --uninstall"], user=USER, env=env)
                self.assertFalse(os.path.exists(user_entry))
                self.assertEqual(root.run(["dpkg", "--verify", "moku"]).stdout, "")
                for path in put_down:
                    self.assertTrue(os.path.lexists(root.inside(path)), path)
                t.step("the archive beside the package, and --uninstall")

                root.apt("remove", "moku")
                left = [path for path in put_down if os.path.lexists(root.inside(path))]
                self.assertEqual(left, [])
                self.assertFalse(os.path.exists(root.inside("/usr/lib/moku")))
                t.step("apt-get remove moku")

                # The archive alone, with the run-time libraries the package names.
                depends = run(["dpkg-deb", "-f", self.deb, "Depends"]).stdout.strip()
                root.apt("satisfy", depends)
                root.run(["sh", "-c", f"cd && rm -rf Moku && tar xf {name} && Moku/install"], user=USER, env=env)
                program = exec_program(user_entry)
                self.start_and_see_the_pet(root, display, [program], env, "archive.png", program)
                t.step("the archive on its own")
            finally:
                display.stop()

    def start_and_see_the_pet(self, root, display, command, env, screenshot, expected_program, user=USER,
                              then=None):
        """Starts Moku in the root and waits until its page has drawn the pet and answers the
        shell's hit test: the pointer over the drawn pet makes the window take clicks. `then`
        (the process, the screenshot) runs before Moku is stopped."""
        log_path = os.path.join(ARTIFACTS, screenshot.replace(".png", ".log"))
        with open(log_path, "wb") as log:
            process = subprocess.Popen(root.command(command, user=user, env=env), stdout=log,
                                       stderr=subprocess.STDOUT)
        try:
            window = wait_until(lambda: (display.pet_windows() or [None])[0], 60, "the pet window")
            self.assertEqual(os.readlink(f"/proc/{process.pid}/exe"), root.inside(expected_program))
            shot = os.path.join(ARTIFACTS, screenshot)

            def pointer_on_the_pet():
                display.run(["import", "-window", "root", shot])
                spot = bright_spot(shot)
                if not spot:
                    return None
                display.run(["xdotool", "mousemove", str(spot[0]), str(spot[1])])
                try:
                    wait_until(lambda: takes_clicks(display.name, window), 3, "the window to take clicks")
                except AssertionError:
                    return None
                return spot

            wait_until(pointer_on_the_pet, 90, "the page to draw the pet and answer the hit test")
            display.run(["xdotool", "mousemove", "5", "5"])
            if then:
                then(process, shot)
        except BaseException:
            with open(log_path, encoding="utf-8", errors="replace") as f:
                print(f"--- {log_path}\n{f.read()[-6000:]}")
            raise
        finally:
            stop_process(process)


if __name__ == "__main__":
    unittest.main()

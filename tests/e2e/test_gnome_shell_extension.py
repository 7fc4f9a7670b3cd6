"""The pet under GNOME Shell started headless, with Moku's extension installed as the package
installs it and enabled: a start hands over to the extension, which starts the pet as the
shell's own Wayland client. The pet shows above a native and an X11 window, a click on it
reaches the page and clicks beside it (still and while the page draws) the window beneath;
the keyboard stays where it was; a drag takes it to the other monitor; it perches on native
and X11 windows; a report forged by another program is ignored; its menu is in the top bar
and its Quit quits. Screenshots of each step go to MOKU_E2E_SHOTS (a folder in /tmp when unset)."""
import json
import os
import re
import subprocess
import tempfile
import time
import unittest

from moku_e2e.app import MokuProcess, moku_env, wait_until
from moku_e2e.click_series import ClickSeries
from moku_e2e.gnome_shell import shell_version
from moku_e2e.helpers import ClickCatcher
from moku_e2e.tray import StatusNotifierWatcher, TrayHost
from moku_e2e.wayland_suite import WaylandOutputsSuite, WaylandSession, WaylandSuite

UUID = "mokupet@brindlewood.com"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLACE = os.path.join(ROOT, "src", "platform", "linux", "gnome", "extension", "place.cmake")
SHOTS = os.environ.get("MOKU_E2E_SHOTS") or tempfile.mkdtemp(prefix="moku-gnome-shots-")
PET_USER = "nobody"  # the shell runs as this user, and so do the clients it starts

LISTEN = """
mokuDesktop.onActiveWindow(function (info) { report('perch', info); });
mokuDesktop.setWindowPerch(true);
true
"""


def extension_for(bundle, folder=None):
    """The extension in the bundle, in the form of the GNOME Shell here, put into `folder` (one of
    its own by default) by the package's own step, starting the bundle's program."""
    form = "43-44" if shell_version()[0] < 45 else "45"
    folder = folder or os.path.join(bundle.root, "extension", UUID)
    subprocess.run(["cmake", f"-DFORM_DIR={os.path.join(bundle.path, 'Resources', 'gnome-extension', form, UUID)}",
                    f"-DFOLDER={folder}", f"-DPROGRAM={bundle.executable}", "-P", PLACE], check=True)
    # The shell, and the pet it starts, run as another user than the test: the bundle is theirs to read.
    for path, folders, files in os.walk(bundle.root):
        os.chmod(path, 0o755)
        for name in files:
            os.chmod(os.path.join(path, name), os.stat(os.path.join(path, name)).st_mode | 0o444)
    return folder


class ExtensionSession(WaylandSession):
    compositor = "gnome-shell"

    @classmethod
    def compositor_options(cls):
        return {"extensions": [extension_for(cls.bundle)]}

    @classmethod
    def start_pet(cls):
        """Starts Moku as the menu would: it hands over to the extension and ends."""
        starter = MokuProcess(cls.bundle, moku_env(cls.home.env(), cls.desktop.env()), log_name="starter")
        cls.starter_status = starter.wait(60)
        return starter

    # --- The pet the extension started

    def pets(self):
        """The processes of the bundle's program the shell started."""
        out = subprocess.run(["pgrep", "-u", PET_USER, "-f", "-x", re.escape(self.bundle.executable)],
                             capture_output=True, text=True).stdout
        return [int(p) for p in out.split()]

    def pet(self):
        return wait_until(lambda: self.pets(), 15, "the pet the extension started")[0]

    def shot(self, name):
        path = os.path.join(SHOTS, f"{self.compositor}-{int(time.time() * 1000)}-{name}.png")
        os.makedirs(SHOTS, exist_ok=True)
        self.desktop.screenshot(path)
        print(f"\n--- screenshot: {path}")
        return path

    def tearDown(self):
        super().tearDown()
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result and any(test is self for test, _ in result.failures + result.errors):
            self.shot("failed")


class PetWithTheExtension(ExtensionSession, WaylandSuite, ClickSeries, unittest.TestCase):
    def test_the_start_hands_over_ends_with_status_0_and_leaves_one_pet(self):
        self.assertEqual(self.starter_status, 0, self.moku.log())
        self.assertEqual(len(self.pets()), 1)
        readies = len(self.recorder.events("ready"))
        again = MokuProcess(self.bundle, moku_env(self.home.env(), self.desktop.env()), log_name="again")
        self.addCleanup(again.stop)
        self.assertEqual(again.wait(60), 0, again.log())
        time.sleep(2)
        self.assertEqual(len(self.pets()), 1)
        self.assertEqual(len(self.recorder.events("ready")), readies, "the page started again")

    def test_the_pets_window_is_a_native_client_of_the_shell(self):
        pet = self.pet()
        with open(f"/proc/{pet}/environ", "rb") as f:
            started_with = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        # The shell hands the clients it starts a connection of their own.
        self.assertIn(b"WAYLAND_SOCKET", started_with)
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.desktop.env(), capture_output=True,
                              text=True).stdout
        self.assertNotIn('"Moku"', tree)
        self.shot("above-the-native-window")

    def test_starting_the_pet_leaves_the_keyboard_with_the_window_typed_in(self):
        if self.desktop.version[0] < 45:
            super().test_starting_the_pet_leaves_the_keyboard_with_the_window_typed_in()
            return
        # mutter 45 and later tell the clients of the keyboard that a new window gets before the
        # extension can give it back: the window typed in loses it and gets it straight back.
        self.assertIn(self.focus_after_start, (["in"], ["in", "out", "in"]))
        # Both within one turn of the shell's main loop, so no key can reach the pet between them;
        # and the window typed in keeps the keyboard.
        self.assertEqual(self.typing.focus_changes()[-1:], ["in"])

    def test_clicks_beside_the_pet_reach_the_native_window_beneath_still_and_while_the_page_draws(self):
        self.check_click_series(self.typing)
        self.shot("after-the-clicks-over-the-native-window")

    def test_clicks_beside_the_pet_reach_an_x11_window_beneath_still_and_while_the_page_draws(self):
        x11 = self.catcher("x11", "x11-beneath", self.addCleanup)
        self.raise_window(x11, "x11-beneath")
        self.check_click_series(x11)
        self.shot("after-the-clicks-over-the-x11-window")


class PerchWithTheExtension(ExtensionSession, unittest.TestCase):
    def setUp(self):
        self.recorder.run_in_page(LISTEN)
        # The pet covers the work area, which ends at the bottom of the output (the top bar is above it).
        self.top = self.height - self.recorder.events("ready")[-1]["data"]["height"]

    def heard(self, check, since, timeout=20):
        """The first perch report since `since` of the test's helper window that passes `check`
        (GNOME names a program without a menu entry by its class: the helper's file name)."""
        def found():
            return next((e["data"] for e in self.recorder.events("perch")
                         if e["at"] >= since and e["data"]["appName"].lower() == "click_catcher.py"
                         and check(e["data"])), None)
        last = lambda: [e["data"] for e in self.recorder.events("perch")][-3:]
        return wait_until(found, timeout, f"a perch report; last: {last()}")

    def frame_in_shot(self, colour):
        """(x, y, width, height) of the pixels of `colour` ((r, g, b)) in a screenshot, once the
        window shows (the shell may report it before its first frame)."""
        return wait_until(lambda: self.colour_frame(colour), 10, f"{colour} on the screen")

    def colour_frame(self, colour):
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf
        image = GdkPixbuf.Pixbuf.new_from_file(self.shot("perch"))
        data, stride, channels = image.get_pixels(), image.get_rowstride(), image.get_n_channels()
        found = [(x, y) for y in range(image.get_height()) for x in range(image.get_width())
                 if tuple(data[y * stride + x * channels:y * stride + x * channels + 3]) == colour]
        if not found:
            return None
        xs, ys = [x for x, _ in found], [y for _, y in found]
        return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    def test_reports_the_visible_frame_of_a_native_window_and_of_an_x11_window(self):
        # Each window alone in front, of a size and colour of its own.
        for backend, size, colour in (("wayland", (500, 300), "11aa44"), ("x11", (400, 250), "aa1144")):
            since = time.monotonic()
            window = ClickCatcher(dict(self.desktop.env(), GDK_BACKEND=backend), 0, 0, *size, colour="#" + colour,
                                  title=f"perch-{backend}")
            self.addCleanup(window.stop)
            self.heard(lambda d: d["width"] == size[0], since)
            # Where the shell shows it, without the shadows GTK draws around a native window; the
            # shell may place it after its first report, and the pet hears of the move too.
            shown = self.frame_in_shot(tuple(bytes.fromhex(colour)))
            self.heard(lambda d: (d["x"], d["y"] + self.top, d["width"], d["height"]) == shown, since)

    def test_a_window_report_forged_by_another_program_is_ignored(self):
        import dbus
        pet = self.pet()
        bus = dbus.bus.BusConnection(self.desktop.bus.address)
        self.addCleanup(bus.close)
        daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        names = [str(n) for n in daemon.ListNames(dbus_interface="org.freedesktop.DBus") if str(n).startswith(":")]
        pet_names = [n for n in names
                     if int(daemon.GetConnectionUnixProcessID(n, dbus_interface="org.freedesktop.DBus")) == pet]
        self.assertTrue(pet_names, "the pet is not on the session bus")
        forged = json.dumps({"windows": [{"class": "Forged", "pid": 1, "type": "normal", "shown": True,
                                          "frame": {"x": 300, "y": 300, "width": 300, "height": 200}}]})
        since = time.monotonic()
        for name in pet_names:
            message = dbus.lowlevel.SignalMessage("/com/brindlewood/mokupet/Shell", "com.brindlewood.mokupet.Shell",
                                                  "Windows")
            message.set_destination(name)
            message.append(forged, signature="s")
            bus.send_message(message)
        bus.flush()
        # A real change after it: the pet hears that one, and never the forged window.
        real = ClickCatcher(dict(self.desktop.env(), GDK_BACKEND="wayland"), 0, 0, 450, 280, colour="#4411aa",
                            title="real")
        self.addCleanup(real.stop)
        self.heard(lambda d: d["width"] == 450, since)
        self.assertEqual([e for e in self.recorder.events("perch") if e["data"]["appName"] == "Forged"], [])


KEY_ENTER = 28


def answer_the_dialog(desktop, process):
    """Waits for the dialog `process` shows on Xwayland and answers its first button (Return)."""
    def shown():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)], env=desktop.env(),
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None
    wait_until(shown, 30, "a dialog of Moku's")
    # A new window has the keyboard under GNOME.
    desktop.keyboard.tap(KEY_ENTER)
    wait_until(lambda: not shown(), 15, "the dialog to close")


class TurningTheExtensionOn(ExtensionSession, unittest.TestCase):
    """The extension installed as the package installs it, read by the shell but not enabled:
    the first start asks, and the user's yes turns it on and hands over."""

    @classmethod
    def compositor_options(cls):
        return dict(super().compositor_options(), enabled=[])

    @classmethod
    def start_pet(cls):
        starter = MokuProcess(cls.bundle, moku_env(cls.home.env(), cls.desktop.env()), log_name="starter")
        answer_the_dialog(cls.desktop, starter)
        cls.starter_status = starter.wait(60)
        return starter

    def test_yes_turns_the_extension_on_and_the_pet_is_its_client(self):
        self.assertEqual(self.starter_status, 0, self.moku.log())
        info = self.desktop.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                                 "GetExtensionInfo", UUID)
        self.assertEqual(int(info["state"]), 1)
        self.assertEqual(len(self.pets()), 1)
        self.shot("turned-on")

    def test_a_later_start_asks_nothing_and_leaves_one_pet(self):
        readies = len(self.recorder.events("ready"))
        again = MokuProcess(self.bundle, moku_env(self.home.env(), self.desktop.env()), log_name="again")
        self.addCleanup(again.stop)
        self.assertEqual(again.wait(60), 0, again.log())
        self.assertEqual(len(self.pets()), 1)
        self.assertEqual(len(self.recorder.events("ready")), readies)


class InstalledAfterTheShellStarted(ExtensionSession, unittest.TestCase):
    """The extension in the user's folder, put there after the shell read its extensions: Moku
    says once that it works from the next login, and the pet runs on Xwayland meanwhile."""

    @classmethod
    def compositor_options(cls):
        return {}

    @classmethod
    def start_pet(cls):
        extension_for(cls.bundle, os.path.join(cls.home.env()["XDG_DATA_HOME"], "gnome-shell", "extensions", UUID))
        pet = MokuProcess(cls.bundle, moku_env(cls.home.env(), cls.desktop.env()))
        answer_the_dialog(cls.desktop, pet)
        return pet

    def test_the_pet_runs_on_xwayland_and_a_later_start_says_nothing(self):
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.desktop.env(), capture_output=True,
                              text=True).stdout
        self.assertIn('"Moku"', tree)
        self.moku.stop()
        again = MokuProcess(self.bundle, moku_env(self.home.env(), self.desktop.env()), log_name="again")
        self.addCleanup(again.stop)
        readies = len(self.recorder.events("ready"))
        # A question would hold the start until it is answered: the page comes up without one.
        wait_until(lambda: len(self.recorder.events("ready")) > readies, 60, "the pet to start again without a question")
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(again.pid)], env=self.desktop.env(),
                               capture_output=True, text=True).stdout.split()
        names = [subprocess.run(["xdotool", "getwindowname", w], env=self.desktop.env(), capture_output=True,
                                text=True).stdout.strip() for w in found]
        self.assertEqual(names, ["Moku"])


def top_bar_items(png, height):
    """The column ranges of what the right half of the top bar (`height` rows) shows, left to
    right: text and icons differ from the bar's own colour."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    image = GdkPixbuf.Pixbuf.new_from_file(png)
    data, stride, channels = image.get_pixels(), image.get_rowstride(), image.get_n_channels()
    pixel = lambda x, y: data[y * stride + x * channels:y * stride + x * channels + 3]
    width = image.get_width()
    bar = pixel(width // 4, height // 2)
    # The clock sits in the middle; the shell's own and Moku's items to the right of it.
    columns = [x for x in range(width * 5 // 8, width)
               if any(sum(abs(a - b) for a, b in zip(pixel(x, y), bar)) > 90 for y in range(3, height - 3))]
    items = []
    for x in columns:
        if items and x - items[-1][1] <= 8:
            items[-1][1] = x
        else:
            items.append([x, x])
    return [tuple(item) for item in items]


class TopBarSession(ExtensionSession):
    """The top bar is looked at before the pet starts, to tell Moku's item from the shell's own."""

    @classmethod
    def start_pet(cls):
        before = os.path.join(SHOTS, f"{cls.__name__}-before-the-pet.png")
        os.makedirs(SHOTS, exist_ok=True)
        cls.desktop.screenshot(before)
        cls.bar_before = before
        return super().start_pet()

    def new_top_bar_items(self):
        top = self.height - self.recorder.events("ready")[-1]["data"]["height"]
        self.assertGreater(top, 0, "the pet covers the top bar")
        before = top_bar_items(self.bar_before, top)
        after = top_bar_items(self.shot("top-bar"), top)
        return [i for i in after if not any(b[0] <= i[1] and i[0] <= b[1] for b in before)], top


class PetMenuInTheTopBar(TopBarSession, unittest.TestCase):
    def last_menu_item(self, png, x, top):
        """The middle of the last item of the menu open below the top bar at column `x`: the
        menu is a box of one colour below the bar, its last item (Quit) at its bottom."""
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf
        image = GdkPixbuf.Pixbuf.new_from_file(png)
        data, stride, channels = image.get_pixels(), image.get_rowstride(), image.get_n_channels()
        pixel = lambda y: tuple(data[y * stride + x * channels:y * stride + x * channels + 3])
        box = pixel(top + 16)  # the menu's own padding, above its first item
        rows = [y for y in range(top + 16, image.get_height()) if pixel(y) == box]
        # The box ends where its colour is not seen again for a while.
        bottom = rows[0]
        for y in rows:
            if y - bottom > 60:
                break
            bottom = y
        self.assertGreater(bottom - top, 200, f"no menu below the top bar at x {x}")
        return x, bottom - 24

    def test_the_menu_is_in_the_top_bar_and_its_quit_quits(self):
        pet = self.pet()
        # The shell's start has its own items appear a moment after the bar.
        items, top = wait_until(lambda: (lambda found: found if len(found[0]) == 1 else None)(self.new_top_bar_items()),
                                20, "one new item in the top bar")
        left, right = items[0]
        self.desktop.pointer.move((left + right) // 2, top // 2)
        self.desktop.pointer.click()
        time.sleep(1)
        quit_at = self.last_menu_item(self.shot("menu-open"), (left + right) // 2, top)
        self.desktop.pointer.move(*quit_at)
        time.sleep(0.5)
        self.shot("quit-pointed-at")
        self.desktop.pointer.click()
        wait_until(lambda: pet not in self.pets(), 15, "the pet to quit")
        # Gone from the top bar with it.
        wait_until(lambda: self.new_top_bar_items()[0] == [], 15, "Moku's item to leave the top bar")


class PetWithATrayHostAndTheExtension(TopBarSession, unittest.TestCase):
    @classmethod
    def start_pet(cls):
        # A desktop whose tray shows programs' items (as Ubuntu's AppIndicator extension does).
        watcher = StatusNotifierWatcher(cls.desktop.env(), cls.desktop.bus.address)
        cls.addClassCleanup(watcher.stop)
        return super().start_pet()

    def test_the_tray_has_the_menu_and_the_top_bar_no_second_one(self):
        pet = self.pet()
        host = TrayHost(self.desktop.bus.address)
        self.addCleanup(host.close)
        host.wait_for_item(owner_pid=pet)
        time.sleep(2)
        self.assertEqual(self.new_top_bar_items()[0], [])


class PetDraggedToTheOtherMonitorWithTheExtension(ExtensionSession, WaylandOutputsSuite, unittest.TestCase):
    def test_the_pet_dragged_onto_the_next_output_takes_clicks_there(self):
        super().test_the_pet_dragged_onto_the_next_output_takes_clicks_there()
        self.shot("dragged-to-the-second-monitor")


if __name__ == "__main__":
    unittest.main()

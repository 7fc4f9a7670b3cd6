"""Feeding files to the pet: files dragged from another application onto the pet, or chosen
in the file chooser the page opens, go to the home's Trash once the user confirms, and the
page hears how many were eaten. Nothing else can be dropped on the pet."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from moku_e2e.accessibility import AccessibilityBus
from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.helpers import HelperProcess, settle
from moku_e2e.pet import SQUARE, install_hit_test
from moku_e2e.processes import stop_process
from moku_e2e.shape import takes_clicks

ON_PET = (160, 740)  # the middle of the probe page's target square, in the window
SOURCE = (700, 100, 240, 160)  # where the other application's window stands
CONFIRM, CANCEL = "喂给Moku（移入废纸篓）", "取消"
NOTICE = "\n\n确认后会真实移入系统废纸篓（随时可从废纸篓放回）。"
REPORT_EATEN = ("window.__mokuOnFilesEaten = function (count, name) { report('eaten', { count: count, name: name }); };"
                "true")


class DragSource(HelperProcess):
    """A window offering `forms` ({target: text}) to drag from."""

    def __init__(self, env, forms):
        super().__init__("drag_source.py", (*SOURCE, json.dumps(forms)), env, "mapped")
        os.set_blocking(self.process.stdout.fileno(), False)
        self._said = []

    def said(self):
        while True:
            line = self.process.stdout.readline()
            if not line:
                return list(self._said)
            self._said.append(line.strip())


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


class FeedingTest(MokuTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A window manager, as on a desktop: it gives the dialogs the keyboard.
        cls.wm_home = tempfile.mkdtemp(prefix="moku-e2e-openbox-")
        cls.wm_log = tempfile.TemporaryFile()
        cls.wm = subprocess.Popen(["openbox", "--sm-disable"],
                                  env={"DISPLAY": cls.x.name, "HOME": cls.wm_home, "PATH": "/usr/bin:/bin"},
                                  stdout=cls.wm_log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in cls.x.run(["xprop", "-root"]).stdout:
            if cls.wm.poll() is not None or time.monotonic() > deadline:
                cls.wm_log.seek(0)
                raise AssertionError(f"openbox did not start: {cls.wm_log.read().decode(errors='replace')}")
            time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        stop_process(cls.wm, 5)
        cls.wm_log.close()
        shutil.rmtree(cls.wm_home, ignore_errors=True)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.x.move_pointer(5, 5)
        self.session = self.bus()
        self.accessibility = AccessibilityBus(self.x.env(), self.home.env(), self.session.address)
        self.addCleanup(self.accessibility.stop)
        self.desk = os.path.join(self.home.path, "Desktop")
        os.makedirs(self.desk)
        self.trash = os.path.join(self.home.path, ".local", "share", "Trash")

    # --- helpers

    def start_pet(self):
        self.moku = self.start(DBUS_SESSION_BUS_ADDRESS=self.session.address, NO_AT_BRIDGE="0")
        self.window = self.pet_window()
        install_hit_test(self.recorder, SQUARE)
        self.recorder.run_in_page(REPORT_EATEN)
        self.page = self.recorder.run_in_page("location.href")
        wx, wy, _, _ = self.x.geometry(self.window)
        self.on_pet = (wx + ON_PET[0], wy + ON_PET[1])

    def make_file(self, name, text="x"):
        path = os.path.join(self.desk, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def source(self, forms):
        source = DragSource(self.x.env(), forms)
        self.addCleanup(source.stop)
        return source

    def xdotool(self, *args):
        self.x.run(["xdotool", *map(str, args)])

    def drag_onto_pet(self, until):
        """Presses on the source, drags onto the pet and moves there until `until()` holds
        (the hit test lets the window take the drag once it is over the pet), then lets go."""
        sx, sy = SOURCE[0] + SOURCE[2] // 2, SOURCE[1] + SOURCE[3] // 2
        self.xdotool("mousemove", sx, sy)
        settle(0.3)
        self.xdotool("mousedown", 1)
        for i in range(1, 6):
            self.xdotool("mousemove", sx - 6 * i, sy + 6 * i)
            time.sleep(0.05)
        px, py = self.on_pet
        for i in range(1, 5):
            self.xdotool("mousemove", sx + (px - sx) * i // 4, sy + (py - sy) * i // 4)
            time.sleep(0.1)
        try:
            deadline = time.monotonic() + 30
            step = 0
            while not until():
                if time.monotonic() > deadline:
                    raise AssertionError("the drag never reached the pet")
                step += 1
                self.xdotool("mousemove", px + (4 if step % 2 else -4), py)
                time.sleep(0.15)
            self.xdotool("mousemove", px, py)
            time.sleep(0.2)
        finally:
            self.xdotool("mouseup", 1)

    def hovering(self):
        return any(e["data"] == {"hovering": True} for e in self.recorder.events("hover"))

    def confirmation(self):
        dialog = self.accessibility.dialog(self.moku.pid)
        self.assertIsNotNone(dialog, "no confirmation dialog")
        self.assertEqual(dialog["role"], "alert")
        self.assertEqual(dialog["buttons"], [CONFIRM, CANCEL])
        return dialog["labels"]

    def dialog_windows(self):
        """The program's visible dialog windows."""
        out = self.x.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.moku.pid), "--class", "^moku$"],
                         check=False).stdout
        return [w for w in map(int, out.split())
                if "_NET_WM_WINDOW_TYPE_DIALOG" in self.x.run(["xprop", "-id", str(w), "_NET_WM_WINDOW_TYPE"],
                                                               check=False).stdout]

    def answer(self, key):
        """Presses `key` in the dialog (Return chooses its first button, Escape its second)."""
        dialog = wait_until(self.dialog_windows, 10, "the dialog window")[0]
        self.xdotool("windowactivate", "--sync", dialog)
        self.xdotool("key", key)
        wait_until(lambda: not self.dialog_windows(), 10, "the dialog to close")

    def assert_in_trash(self, original):
        name = os.path.basename(original.rstrip("/"))
        self.assertFalse(os.path.lexists(original))
        self.assertTrue(os.path.lexists(os.path.join(self.trash, "files", name)), name)
        with open(os.path.join(self.trash, "info", name + ".trashinfo")) as f:
            info = f.read()
        # What a file manager reads to put the item back where it was.
        paths = [line[5:] for line in info.splitlines() if line.startswith("Path=")]
        self.assertEqual([urllib.parse.unquote(p) for p in paths], [original])

    def trashed(self):
        folder = os.path.join(self.trash, "files")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def assert_page_still_there(self):
        self.assertEqual(self.recorder.run_in_page("location.href"), self.page)

    # --- tests

    def test_dropped_files_and_folders_go_to_the_trash_once_confirmed(self):
        notes = self.make_file("Bob's notes.txt")
        folder = os.path.join(self.desk, "Old <b>Stuff")  # shown as it is, never read as markup
        os.makedirs(folder)
        self.make_file(os.path.join(folder, "inside.txt"))
        self.start_pet()
        source = self.source({"text/uri-list": f"{file_uri(notes)}\r\n{file_uri(folder)}/\r\n"})

        self.drag_onto_pet(self.hovering)
        self.recorder.wait_for("hover", lambda d: d == {"hovering": False})
        message, informative = self.confirmation()
        self.assertEqual(message, "要把这 2 个文件喂给Moku吗？")
        self.assertEqual(informative, "文件：Bob's notes.txt、Old <b>Stuff" + NOTICE)
        # Nothing moves before the answer, and the timers wait for it.
        self.assertTrue(os.path.exists(notes))
        hits = len(self.recorder.events("hit"))
        self.xdotool("mousemove", self.on_pet[0] + 20, self.on_pet[1])
        settle(1)
        self.assertEqual(len(self.recorder.events("hit")), hits)

        self.answer("Return")
        self.assertEqual(self.recorder.wait_for("eaten"), {"count": 2, "name": "Bob's notes.txt"})
        self.assert_in_trash(notes)
        self.assert_in_trash(folder)
        self.assertEqual(sorted(os.listdir(os.path.join(self.trash, "files", "Old <b>Stuff"))), ["inside.txt"])
        wait_until(lambda: "ended" in source.said(), 10, "the drag to end")
        self.assertNotIn("failed", source.said())
        self.assert_page_still_there()

    def test_cancelling_keeps_the_files_and_a_vanished_file_is_not_counted(self):
        first, second = self.make_file("first.txt"), self.make_file("second.txt")
        self.start_pet()
        source = self.source({"text/uri-list": f"{file_uri(first)}\r\n{file_uri(second)}\r\n"})
        self.drag_onto_pet(self.hovering)
        self.confirmation()
        self.answer("Escape")
        settle(1)
        self.assertEqual(self.recorder.events("eaten"), [])
        self.assertTrue(os.path.exists(first) and os.path.exists(second))
        self.assertEqual(self.trashed(), [])
        wait_until(lambda: "ended" in source.said(), 10, "the drag to end")
        source.stop()

        # A source that offers the files as the legacy list of file names; the first file
        # goes away while the question is up.
        self.recorder.clear()
        self.source({"FILE_NAME": f"{first}\n{second}\n"})
        self.drag_onto_pet(self.hovering)
        message, _ = self.confirmation()
        self.assertEqual(message, "要把这 2 个文件喂给Moku吗？")
        os.remove(first)
        self.answer("Return")
        self.assertEqual(self.recorder.wait_for("eaten"), {"count": 1, "name": "second.txt"})
        self.assert_in_trash(second)
        self.assertEqual(self.trashed(), ["second.txt"])

    def test_links_and_text_cannot_be_dropped(self):
        folder = os.path.join(self.desk, "Projects")
        os.makedirs(os.path.join(folder, "x"))
        self.start_pet()
        for forms in ({"text/uri-list": "https://example.com/\r\n", "text/plain": "https://example.com/"},
                      {"text/plain": "a few words"},
                      # A path selected in an editor or a browser is text, not a file.
                      {"text/plain": f"{folder}\n"},
                      {"text/plain;charset=utf-8": folder, "UTF8_STRING": folder, "TEXT": folder, "STRING": folder},
                      # ".." names "..", yet stands for the folder above.
                      {"text/uri-list": f"{file_uri(folder)}/x/..\r\n"},
                      {"FILE_NAME": f"{folder}/x/..\n"}):
            with self.subTest(forms=forms):
                source = self.source(forms)
                self.drag_onto_pet(lambda: takes_clicks(self.x.name, self.window))
                wait_until(lambda: "ended" in source.said(), 15, "the drag to end")
                self.assertIn("failed", source.said())
                self.assertFalse(self.hovering())
                self.assert_page_still_there()
                source.stop()
        self.assertEqual(self.dialog_windows(), [])
        self.assertTrue(os.path.isdir(os.path.join(folder, "x")))
        self.assertEqual(self.trashed(), [])

    def test_the_chooser_does_not_block_and_its_choice_is_confirmed(self):
        chosen = self.make_file("chosen.txt")
        self.start_pet()
        self.recorder.run_in_page("mokuDesktop.pickFilesToEat(); true")
        chooser = self.accessibility.dialog(self.moku.pid, roles=("file chooser",))
        self.assertIsNotNone(chooser, "no file chooser")
        self.assertIn(CONFIRM, chooser["buttons"])
        self.assertEqual(chooser["name"], "选择要清理的无用文件或文件夹，Moku会安全把它们移入系统废纸篓～")
        window = wait_until(self.dialog_windows, 10, "the chooser's window")[0]
        properties = self.x.run(["xprop", "-id", str(window)]).stdout
        self.assertNotIn("_NET_WM_STATE_MODAL", properties)

        # The pet goes on: its timers still ask the page.
        self.xdotool("mousemove", *self.on_pet)
        self.recorder.wait_for("hit", lambda d: d == {"x": ON_PET[0], "y": ON_PET[1]})

        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("key", "ctrl+l")
        self.xdotool("type", "--delay", 40, chosen)
        settle(0.5)
        self.xdotool("key", "Return")
        message, informative = self.confirmation()
        self.assertEqual(message, "要把这 1 个文件喂给Moku吗？")
        self.assertEqual(informative, "文件：chosen.txt" + NOTICE)
        self.answer("Return")
        self.assertEqual(self.recorder.wait_for("eaten"), {"count": 1, "name": "chosen.txt"})
        self.assert_in_trash(chosen)


if __name__ == "__main__":
    unittest.main()

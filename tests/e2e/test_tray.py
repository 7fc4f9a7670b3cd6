"""The tray item as a desktop's tray host sees it over D-Bus: its properties, its menu, and
what choosing each entry does to the pet, the page, the autostart entry and the process."""
import os
import unittest

import gi

gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

from moku_e2e.accessibility import AccessibilityBus  # noqa: E402
from moku_e2e.app import wait_until  # noqa: E402
from moku_e2e.case import MokuTestCase  # noqa: E402
from moku_e2e.helpers import ClickCatcher, settle  # noqa: E402
from moku_e2e.pet import SQUARE, install_hit_test  # noqa: E402
from moku_e2e.shape import takes_clicks  # noqa: E402
from moku_e2e.tray import TrayHost, TrayItem  # noqa: E402

HIDE, SHOW = "隐藏Moku", "显示Moku"
LAUNCH_AT_LOGIN = "开机自动启动"
MENU = [HIDE, "召唤回底边中央", "切换显示屏", None, "衣橱换装", "工作助手与每日战报", "设置", LAUNCH_AT_LOGIN, None,
        "关于Moku", None, "退出Moku"]
TOOL_TIP = "Moku Moku · Brindlewood"
AUTOSTART = os.path.join(".config", "autostart", "com.brindlewood.mokupet.desktop")
ON_PET = (160, 740)  # the middle of the probe page's target square
AWAY = (640, 300)


class TrayCase(MokuTestCase):
    """Each test has its own session bus with a tray host's watcher on it."""

    def setUp(self):
        super().setUp()
        # A pointer left where an earlier test parked it would not move when parked again.
        self.x.move_pointer(5, 5)
        self.session, self.watcher, self.host = self.tray()

    def start_with_tray(self, bundle=None, wait_ready=True, command=None, **env):
        moku = self.start(bundle, wait_ready, command, DBUS_SESSION_BUS_ADDRESS=self.session.address, **env)
        item = self.host.wait_for_item(owner_pid=moku.pid)
        return moku, item, item.menu()

    def labels(self, menu):
        return [None if e.get("type") == "separator" else e.get("label") for e in menu.layout()]


class TrayMenuTest(TrayCase):
    def catcher(self):
        # Started before the pet: with no window manager, later windows stack on top.
        catcher = ClickCatcher(self.x.env(), 0, 0, 1280, 800)
        self.addCleanup(catcher.stop)
        return catcher

    def park_pointer_off_the_pet(self):
        install_hit_test(self.recorder, SQUARE)
        self.x.move_pointer(*AWAY)
        self.recorder.wait_for("hit", lambda d: d == {"x": AWAY[0], "y": AWAY[1]})

    def windows_of(self, moku):
        """The program's visible windows."""
        out = self.x.run(["xdotool", "search", "--onlyvisible", "--pid", str(moku.pid), "--class", "^moku$"],
                         check=False).stdout
        return sorted(int(w) for w in out.split())

    def questions_about(self, point):
        return [e for e in self.recorder.events("hit") if e["data"] == {"x": point[0], "y": point[1]}]

    def test_the_menu_has_its_twelve_entries(self):
        _, item, menu = self.start_with_tray()
        entries = menu.layout()
        self.assertEqual(self.labels(menu), MENU)
        self.assertEqual(item.property("Title"), TOOL_TIP)
        self.assertEqual(item.property("Status"), "Active")
        for entry in entries:
            self.assertNotEqual(entry.get("enabled"), False, entry)
            self.assertNotEqual(entry.get("visible"), False, entry)
        check = entries[7]
        self.assertEqual((check["toggle-type"], check["toggle-state"]), ("checkmark", 0))
        self.assertEqual([e for e in entries if "toggle-type" in e], [check])
        self.assertEqual(entries[11]["shortcut"], [["Control", "q"]])
        self.assertEqual([e["label"] for e in entries if "shortcut" in e], ["退出Moku"])

    def test_the_tray_shows_the_page_icon(self):
        bundle = self.bundle(page=None)
        _, item, menu = self.start_with_tray(bundle, wait_ready=False)
        folder, name = item.property("IconThemePath"), item.property("IconName")
        self.assertEqual(os.path.join(folder, name + ".png"),
                         os.path.join(bundle.path, "Resources", "web", "assets", "tray.png"))
        self.assertEqual(item.property("XAyatanaLabel"), "")
        self.assertEqual(item.property("Title"), TOOL_TIP)

    def test_without_the_tray_image_the_item_shows_its_title(self):
        bundle = self.bundle(page=None)
        os.remove(os.path.join(bundle.path, "Resources", "web", "assets", "tray.png"))
        _, item, menu = self.start_with_tray(bundle, wait_ready=False)
        self.assertEqual(item.property("XAyatanaLabel"), "Moku")
        self.assertEqual(item.property("IconName"), "")
        self.assertEqual(item.property("Title"), TOOL_TIP)
        self.assertEqual(self.labels(menu), MENU)

    def test_hide_and_show(self):
        _, _, menu = self.start_with_tray()
        window = self.pet_window()
        self.park_pointer_off_the_pet()
        menu.click(HIDE)
        wait_until(lambda: not self.pet_windows(), 10, "the pet window to go")
        self.assertEqual(menu.layout()[0]["label"], SHOW)
        self.assertIn(window, self.x.windows("^Moku$", visible=False))
        # A hidden pet is not looked for.
        self.x.move_pointer(*ON_PET)
        settle(1)
        self.assertEqual(self.questions_about(ON_PET), [])

        menu.click(SHOW)
        wait_until(lambda: self.pet_windows() == [window], 10, "the pet window to come back")
        self.assertEqual(menu.layout()[0]["label"], HIDE)
        self.assertEqual(self.x.geometry(window), (0, 0, 1280, 800))
        self.recorder.wait_for("hit", lambda d: d == {"x": ON_PET[0], "y": ON_PET[1]})
        # Still answering its page, and no tray action was sent.
        self.assertEqual(self.recorder.run_in_page("1 + 1"), 2)
        self.assertEqual(self.recorder.events("tray"), [])

    def test_tray_actions_reach_the_page_and_show_the_pet(self):
        _, _, menu = self.start_with_tray()
        window = self.pet_window()
        self.park_pointer_off_the_pet()
        actions = [("召唤回底边中央", "reset-pos"), ("衣橱换装", "open-wardrobe"), ("工作助手与每日战报", "open-assistant"),
                   ("设置", "open-settings")]
        for label, action in actions:
            menu.click(HIDE)
            wait_until(lambda: not self.pet_windows(), 10, "the pet window to go")
            menu.click(label)
            self.recorder.wait_for("tray", lambda d: d == {"action": action})
            wait_until(lambda: self.pet_windows() == [window], 10, "the pet window to come back")
            self.assertEqual(menu.layout()[0]["label"], HIDE)
            # The window takes the mouse until the hit test decides otherwise.
            wait_until(lambda: takes_clicks(self.x.name, window), 10, "the window to take clicks")
        self.assertEqual([e["action"] for e in map(lambda e: e["data"], self.recorder.events("tray"))],
                         [a for _, a in actions])

        # The pointer rests off the pet: the click goes to the page until the pointer moves.
        self.x.click()
        self.assertEqual(self.recorder.wait_for("mousedown"), {"x": AWAY[0], "y": AWAY[1], "button": 0})
        self.x.move_pointer(AWAY[0] + 10, AWAY[1])
        wait_until(lambda: not takes_clicks(self.x.name, window), 10, "the hit test to let clicks through again")

    def test_switch_screen_with_one_monitor_sends_single_screen(self):
        _, _, menu = self.start_with_tray()
        window = self.pet_window()
        menu.click("切换显示屏")
        self.assertEqual(self.recorder.wait_for("tray"), {"action": "single-screen"})
        settle()
        self.assertEqual(self.x.geometry(window), (0, 0, 1280, 800))
        self.assertEqual(self.recorder.events("moved"), [])

    def test_launch_at_login_across_a_restart(self):
        bundle = self.bundle()
        moku, _, menu = self.start_with_tray(bundle)
        entry = os.path.join(self.home.path, AUTOSTART)
        self.assertFalse(os.path.exists(entry))

        menu.click(LAUNCH_AT_LOGIN)
        wait_until(lambda: os.path.exists(entry), 10, "the autostart entry")
        self.assertEqual(menu.entry(LAUNCH_AT_LOGIN)["toggle-state"], 1)
        keys = GLib.KeyFile()
        keys.load_from_file(entry, GLib.KeyFileFlags.NONE)
        self.assertEqual(keys.get_string("Desktop Entry", "Type"), "Application")
        _, command = GLib.shell_parse_argv(keys.get_string("Desktop Entry", "Exec"))
        self.assertEqual(command, [bundle.executable])
        self.assertIn(" ", bundle.executable)

        # Quit from the menu, then start as the login session would, from the entry.
        menu.click("退出Moku", wait=False)
        self.assertEqual(moku.wait(15), 0)
        self.recorder.clear()
        _, _, menu = self.start_with_tray(bundle, command=command)
        self.assertEqual(menu.entry(LAUNCH_AT_LOGIN)["toggle-state"], 1)

        menu.click(LAUNCH_AT_LOGIN)
        wait_until(lambda: not os.path.exists(entry), 10, "the autostart entry to go")
        self.assertEqual(menu.entry(LAUNCH_AT_LOGIN)["toggle-state"], 0)
        self.assertEqual(os.listdir(os.path.dirname(entry)), [])

    def test_launch_at_login_creates_the_missing_folder_and_shows_a_present_entry(self):
        folder = os.path.join(self.home.path, os.path.dirname(AUTOSTART))
        os.makedirs(folder)
        with open(os.path.join(self.home.path, AUTOSTART), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Moku\nExec=true\n")
        _, _, menu = self.start_with_tray()
        self.assertEqual(menu.entry(LAUNCH_AT_LOGIN)["toggle-state"], 1)
        menu.click(LAUNCH_AT_LOGIN)
        self.assertFalse(os.path.exists(os.path.join(self.home.path, AUTOSTART)))
        self.assertEqual(menu.entry(LAUNCH_AT_LOGIN)["toggle-state"], 0)

        os.rmdir(folder)
        menu.click(LAUNCH_AT_LOGIN)
        self.assertTrue(os.path.isfile(os.path.join(self.home.path, AUTOSTART)))
        self.assertEqual(menu.entry(LAUNCH_AT_LOGIN)["toggle-state"], 1)

    def test_timers_are_held_while_the_menu_is_open(self):
        self.catcher()
        _, _, menu = self.start_with_tray()
        window = self.pet_window()
        self.park_pointer_off_the_pet()

        menu.opened()
        self.x.move_pointer(*ON_PET)
        settle(1)
        self.assertEqual(self.questions_about(ON_PET), [])
        self.assertFalse(takes_clicks(self.x.name, window))

        menu.closed()
        self.recorder.wait_for("hit", lambda d: d == {"x": ON_PET[0], "y": ON_PET[1]})
        wait_until(lambda: takes_clicks(self.x.name, window), 10, "the window to take clicks on the pet")

        # Choosing an entry ends the menu too, even when the host sends no "closed".
        self.x.move_pointer(*AWAY)
        wait_until(lambda: not takes_clicks(self.x.name, window), 10, "the window to let clicks through")
        menu.opened()
        menu.click("设置")
        self.recorder.wait_for("tray", lambda d: d == {"action": "open-settings"})
        self.x.move_pointer(ON_PET[0] + 10, ON_PET[1])
        self.recorder.wait_for("hit", lambda d: d == {"x": ON_PET[0] + 10, "y": ON_PET[1]})

    def open_the_menu_then(self, leave, host=None):
        """Opens the menu from `host` (the test's own tray host when none), checks that the
        timers are held, calls `leave` and answers once a hit test switches the window again."""
        self.catcher()
        _, item, menu = self.start_with_tray()
        window = self.pet_window()
        self.park_pointer_off_the_pet()
        (TrayItem(host, item.service, item.path).menu() if host else menu).opened()
        self.x.move_pointer(*ON_PET)
        settle(1)
        self.assertEqual(self.questions_about(ON_PET), [])
        leave()
        self.recorder.wait_for("hit", lambda d: d == {"x": ON_PET[0], "y": ON_PET[1]})
        wait_until(lambda: takes_clicks(self.x.name, window), 10, "the window to take clicks on the pet")

    def test_a_tray_host_leaving_with_the_menu_open_ends_the_hold(self):
        # A panel that crashes or restarts with the menu open: no "closed" ever comes.
        panel = TrayHost(self.session.address)
        self.open_the_menu_then(panel.close, panel)

    def test_the_watcher_leaving_with_the_menu_open_ends_the_hold(self):
        self.open_the_menu_then(self.watcher.stop)

    def test_about_shows_a_modal_dialog_that_holds_the_timers(self):
        catcher = self.catcher()
        # The dialog's texts are read as a screen reader reads them.
        accessibility = AccessibilityBus(self.x.env(), self.home.env(), self.session.address)
        self.addCleanup(accessibility.stop)
        moku, _, menu = self.start_with_tray(NO_AT_BRIDGE="0")
        window = self.pet_window()
        self.park_pointer_off_the_pet()

        menu.click("关于Moku")
        about = accessibility.dialog(moku.pid)
        self.assertEqual(about["role"], "alert")
        self.assertEqual(about["buttons"], ["好耶"])
        self.assertEqual(len(about["labels"]), 2)
        message, informative = about["labels"]
        self.assertEqual(message, "Moku Moku v1.3.0 · Brindlewood")
        # A dedication sentence, an empty line, and a motto of three phrases.
        dedication, motto = informative.split("\n\n")
        self.assertRegex(dedication, r"^[^\n]*[\u4e00-\u9fff][^\n]*。$")
        phrases = motto.split(" · ")
        self.assertEqual(len(phrases), 3)
        for phrase in phrases:
            self.assertRegex(phrase, r"^[\u4e00-\u9fff]+$")
        dialogs = wait_until(lambda: [w for w in self.windows_of(moku) if w != window], 10, "the About dialog")
        self.assertEqual(len(dialogs), 1)
        dialog = dialogs[0]
        properties = self.x.run(["xprop", "-id", str(dialog)]).stdout
        self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", properties)
        self.assertIn("_NET_WM_STATE_MODAL", properties)
        self.assertRegex(properties, rf"WM_TRANSIENT_FOR\(WINDOW\): window id # {hex(window)}\b")

        self.x.move_pointer(*ON_PET)
        settle(1)
        self.assertEqual(self.questions_about(ON_PET), [])
        self.assertFalse(takes_clicks(self.x.name, window))

        # Its one button closes it.
        x, y, width, height = self.x.geometry(dialog)
        self.x.move_pointer(x + width // 2, y + height - 12)
        self.x.click()
        wait_until(lambda: self.windows_of(moku) == [window], 10, "the About dialog to close")
        self.assertEqual(catcher.clicks(), [])

        self.x.move_pointer(*ON_PET)
        self.recorder.wait_for("hit", lambda d: d == {"x": ON_PET[0], "y": ON_PET[1]})
        wait_until(lambda: takes_clicks(self.x.name, window), 10, "the window to take clicks on the pet")
        self.assertEqual(self.pet_windows(), [window])
        self.assertEqual(self.recorder.events("tray"), [])



class TrayRegistrationTest(MokuTestCase):
    def test_an_item_the_watcher_refused_at_first_is_registered_again(self):
        session, _, host = self.tray(refuse_first=True)
        moku = self.start(DBUS_SESSION_BUS_ADDRESS=session.address)
        item = host.wait_for_item(owner_pid=moku.pid)
        self.assertEqual(host.registered_items(), [(item.service, item.path)])
        menu = item.menu()
        self.assertEqual([e.get("label") for e in menu.layout()][0], HIDE)
        menu.click(HIDE)
        wait_until(lambda: not self.pet_windows(), 10, "the pet window to go")


if __name__ == "__main__":
    unittest.main()

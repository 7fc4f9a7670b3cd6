"""The page and the shell talk only through the bridge, and only the page's own top frame is heard."""
import time
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.shape import takes_clicks


class BridgeTest(MokuTestCase):
    def test_page_finds_the_bridge_before_its_own_scripts(self):
        self.start()
        loaded = self.recorder.wait_for("loaded")
        self.assertEqual(loaded["mokuDesktop"], "object")
        self.assertEqual(loaded["platform"], "linux")
        self.assertEqual(loaded["trayFanOut"], "function")
        self.assertEqual(loaded["activeWindowFanOut"], "function")

    def test_quit_app_ends_the_process_with_status_zero(self):
        moku = self.start()
        self.recorder.run_in_page("setTimeout(function () { mokuDesktop.quitApp(); }, 0); true")
        self.assertEqual(moku.wait(15), 0)

    def test_sub_frames_are_not_heard(self):
        moku = self.start()
        # A same-origin srcdoc frame and a data: frame both try to quit the app and to
        # make the window take the mouse.
        attempt = ("try { window.webkit.messageHandlers.moku.postMessage({type: 'quitApp'}); } catch (e) {}"
                   "try { window.webkit.messageHandlers.moku.postMessage({type: 'setIgnoreMouse', value: false}); } catch (e) {}")
        self.recorder.run_in_page(f"""
            var a = document.createElement('iframe');
            a.srcdoc = "<script>{attempt}<\\/script>";
            document.body.appendChild(a);
            var b = document.createElement('iframe');
            b.src = 'data:text/html,' + encodeURIComponent("<script>{attempt}<\\/script>");
            document.body.appendChild(b);
            true""")
        time.sleep(2)
        self.assertTrue(moku.alive(), "a sub-frame's message reached the shell")
        # The same-origin frame's window has no way left to the handlers; the top frame has.
        self.assertEqual(
            self.recorder.run_in_page("typeof document.querySelector('iframe').contentWindow.webkit.messageHandlers"),
            "undefined")
        self.assertEqual(self.recorder.run_in_page("typeof window.webkit.messageHandlers.moku.postMessage"), "function")
        # The top frame is still heard.
        self.recorder.run_in_page("setTimeout(function () { mokuDesktop.quitApp(); }, 0); true")
        self.assertEqual(moku.wait(15), 0)

    def test_a_message_with_half_an_emoji_still_does_what_it_says(self):
        self.start()
        window = self.pet_window()
        # A lone surrogate in a field the shell does not even read.
        self.recorder.run_in_page("window.webkit.messageHandlers.moku.postMessage("
                                  "{type: 'setIgnoreMouse', value: false, note: 'hi \\ud83d'}); true")
        wait_until(lambda: takes_clicks(self.x.name, window), 10, "the window to take clicks")

    def test_page_storage_survives_a_restart(self):
        moku = self.start()
        self.recorder.run_in_page("localStorage.setItem('probe', 'kept'); true")
        self.recorder.run_in_page("setTimeout(function () { mokuDesktop.quitApp(); }, 100); true")
        self.assertEqual(moku.wait(15), 0)
        self.recorder.clear()
        self.start()
        self.assertEqual(self.recorder.wait_for("loaded")["stored"], "kept")


if __name__ == "__main__":
    unittest.main()

"""What the pet's window shows under GNOME Shell started headless while its page changes only a
little (a caret, a word, a walking pet): the native Wayland window of Moku's extension, and the
X11 window on Xwayland without it. See moku_e2e.drawing."""
import os
import re
import signal
import subprocess
import unittest

from moku_e2e.app import MokuProcess, wait_until
from moku_e2e.compositors import start_compositor
from moku_e2e.drawing import DrawingSuite, OnACompositor
from test_gnome_shell_extension import PET_USER, extension_for

# The kernel's codes of the letters typed, on a US keyboard.
KEYS = {"m": 50, "o": 24, "k": 37, "u": 22}


class ShellsPet:
    """The Moku the extension started, where the suite expects a process: its id, a log (the
    shell's, which the clients it starts share) and a stop."""

    def __init__(self, desktop, pid):
        self._desktop = desktop
        self.pid = pid

    def log(self):
        return self._desktop.output()

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


class XwaylandUnderGnomeShell(OnACompositor, DrawingSuite, unittest.TestCase):
    """Without the extension: the pet's X11 window on the shell's Xwayland."""
    width, height = 1280, 800
    extensions = ()

    @classmethod
    def _start_desktop(cls):
        folders = [extension_for(cls.bundle)] if cls.extensions else []
        cls.desktop = start_compositor("gnome-shell", f"{cls.width}x{cls.height}", extensions=folders)
        cls.addClassCleanup(cls.desktop.stop)

    @classmethod
    def _session_bus(cls):
        # The shell's own: the extension answers there, and the tray is found there.
        return cls.desktop.bus.address

    @classmethod
    def _start_moku(cls, env):
        moku = super()._start_moku(env)
        # The pet covers the work area, below the top bar.
        cls.origin = (0, cls.height - cls.recorder.wait_for("ready", timeout=60)["height"])
        return moku

    def type_text(self, text):
        for letter in text:
            self.desktop.keyboard.tap(KEYS[letter])


class ExtensionsWindowUnderGnomeShell(XwaylandUnderGnomeShell):
    """With the extension: the native Wayland window of the shell's own client."""
    extensions = ("moku",)

    @classmethod
    def _start_moku(cls, env):
        # Started as the menu starts it: it hands over to the extension and ends.
        starter = MokuProcess(cls.bundle, env, log_name="starter")
        assert starter.wait(60) == 0, starter.log()
        executable = re.escape(cls.bundle.executable)
        pid = wait_until(lambda: subprocess.run(["pgrep", "-u", PET_USER, "-f", "-x", executable], capture_output=True,
                                                text=True).stdout.split(), 15, "the pet the extension started")[0]
        cls.origin = (0, cls.height - cls.recorder.wait_for("ready", timeout=60)["height"])
        return ShellsPet(cls.desktop, int(pid))


if __name__ == "__main__":
    unittest.main()

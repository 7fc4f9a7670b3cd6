"""Copies the built bundle, gives it a test page, and runs it."""
import os
import shutil
import subprocess
import tempfile
import time

from .processes import stop_process

BUNDLE = os.environ.get("MOKU_BUNDLE", "")
# The program built with the loopback settings of the tests (transcription and CalDAV
# origins on 127.0.0.1, the tests' update key).
E2E_EXECUTABLE = os.environ.get("MOKU_E2E_EXECUTABLE", "")
PAGES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pages")


def install_page(page, web, recorder_url):
    """Copies pages/<page> to `web`, writing the recorder's address into its files."""
    shutil.copytree(os.path.join(PAGES, page), web)
    for folder, _, files in os.walk(web):
        for name in files:
            if name.endswith((".html", ".js")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text.replace("__RECORDER__", recorder_url))


class MokuBundle:
    """A private copy of Moku.app, at a path with a space in it, with `page` as its web folder."""

    def __init__(self, page=None, recorder_url="", folder_name="Moku Apps", resources=True, test_settings=False):
        if not BUNDLE or not os.path.isdir(BUNDLE):
            raise RuntimeError("set MOKU_BUNDLE to the built Moku.app")
        self.root = tempfile.mkdtemp(prefix="moku-e2e-bundle-")
        self.path = os.path.join(self.root, folder_name, "Moku.app")
        shutil.copytree(BUNDLE, self.path, symlinks=True)
        web = os.path.join(self.path, "Resources", "web")
        if not resources:
            shutil.rmtree(os.path.join(self.path, "Resources"))
        elif page:
            shutil.rmtree(web)
            install_page(page, web, recorder_url)
        self.executable = os.path.join(self.path, "bin", "moku")
        if test_settings:
            if not E2E_EXECUTABLE or not os.path.exists(E2E_EXECUTABLE):
                raise RuntimeError("set MOKU_E2E_EXECUTABLE to the program built with the test settings")
            shutil.copy2(E2E_EXECUTABLE, self.executable)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class MokuProcess:
    def __init__(self, bundle, env, log_name="moku", command=None):
        """`command`: the arguments to start it with, when not the bundle's executable alone."""
        self.log_path = os.path.join(bundle.root, f"{log_name}.log")
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(command or [bundle.executable], env=env, stdout=self._log,
                                        stderr=subprocess.STDOUT)

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout=15):
        return self.process.wait(timeout)

    def stop(self):
        stop_process(self.process)
        self._log.close()

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


def moku_env(*parts, **extra):
    """The environment for Moku: nothing of the caller's desktop leaks in."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "DBUS_SESSION_BUS_ADDRESS": "disabled:", "DBUS_SYSTEM_BUS_ADDRESS": "disabled:",
           "NO_AT_BRIDGE": "1"}
    for part in parts:
        env.update(part)
    env.update({k: v for k, v in extra.items() if v is not None})
    return env


def wait_until(check, timeout=15.0, what="a condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")

"""Self-update: a signed bundle served over HTTP replaces the running Moku and starts; every
bad update is refused with its message and leaves the installed Moku running and intact.
Also installing and uninstalling with tools/install."""
import hashlib
import io
import json
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from moku_e2e.app import BUNDLE, wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.gnome_shell import shell_version

SIGN_BUNDLE = os.environ.get("MOKU_SIGN_BUNDLE", "")
SECRET_KEY = os.environ.get("MOKU_E2E_UPDATE_SECRET_KEY", "")
TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools")
WEBSITE_HOST = "moku.brindlewood.app"  # the build's default

NOT_FOUND = "更新包内未找到Moku应用，请稍后重试～"
DOWNLOAD_FAILED = f"下载失败，请检查网络或访问 {WEBSITE_HOST} 手动下载～"
UNPACK_FAILED = f"解压更新包失败，请访问 {WEBSITE_HOST} 下载～"

# The page passes every progress call on to the recorder, its text decoded from Base64.
REPORT_PROGRESS = """
window.__mokuOnUpdateProgress = function (stage, message) {
  var bytes = Uint8Array.from(atob(message), function (c) { return c.charCodeAt(0); });
  report('progress', { stage: stage, message: new TextDecoder().decode(bytes) });
};
true"""


class UpdateServer:
    """Serves whatever the test puts at a path, with the status it says."""

    def __init__(self):
        self._answers = {}
        server = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                status, body = server._answers.get(self.path, (404, b"not here"))
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", "application/zip")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def put(self, path, body, status=200):
        self._answers[path] = (status, body)
        host, port = self._server.server_address
        return f"http://{host}:{port}{path}"

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def zip_folder(folder, name):
    """The folder as a zip archive under `name`, with Unix modes and links as they are."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for here, folders, files in os.walk(folder):
            folders.sort()
            relative = os.path.relpath(here, folder)
            prefix = name if relative == "." else f"{name}/{relative}"
            info = zipfile.ZipInfo(prefix + "/")
            info.external_attr = (stat.S_IFDIR | 0o755) << 16
            z.writestr(info, b"")
            for entry in sorted(files + [f for f in folders if os.path.islink(os.path.join(here, f))]):
                path = os.path.join(here, entry)
                mode = os.lstat(path).st_mode
                info = zipfile.ZipInfo(f"{prefix}/{entry}")
                info.external_attr = (mode & 0xFFFF) << 16
                if stat.S_ISLNK(mode):
                    z.writestr(info, os.readlink(path))
                else:
                    with open(path, "rb") as f:
                        z.writestr(info, f.read())
    return out.getvalue()


def zip_members(members):
    """An archive of (name, mode, data) members, hostile ones included."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, mode, data in members:
            info = zipfile.ZipInfo(name)
            info.external_attr = mode << 16
            z.writestr(info, data)
    return out.getvalue()


def digest(folder):
    """Every name, mode, link target and content under `folder`."""
    h = hashlib.sha256()
    for here, folders, files in os.walk(folder):
        folders.sort()
        for entry in sorted(folders + files):
            path = os.path.join(here, entry)
            info = os.lstat(path)
            h.update(f"{os.path.relpath(path, folder)}\0{info.st_mode}\0".encode())
            if stat.S_ISLNK(info.st_mode):
                h.update(os.readlink(path).encode())
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    h.update(f.read())
    return h.hexdigest()


def processes_under(folder):
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe").startswith(folder + "/"):
                pids.append(int(pid))
        except OSError:
            pass
    return pids


def end_processes_under(folder):
    """Programs the swap script started belong to no test process: end them by their place."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in processes_under(folder):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 10
        while processes_under(folder) and time.monotonic() < deadline:
            time.sleep(0.1)


@unittest.skipUnless(SIGN_BUNDLE and SECRET_KEY, "needs the signing tool and the tests' update key")
class SelfUpdateTest(MokuTestCase):
    def setUp(self):
        super().setUp()
        self.server = UpdateServer()
        self.addCleanup(self.server.close)
        # Each test's own temporary folder: the update's private folder is made there.
        self.tmp = os.path.join(self.home.path, "tmp")
        os.makedirs(self.tmp)
        self.private = os.path.join(self.tmp, f"moku-update-{os.geteuid()}")

    def versioned_bundle(self, version):
        bundle = self.bundle("probe", test_settings=True)
        self.addCleanup(end_processes_under, bundle.root)
        index = os.path.join(bundle.path, "Resources", "web", "index.html")
        with open(index, encoding="utf-8") as f:
            page = f.read()
        page = page.replace("</body>", "<script>report('version', {version: '%s', "
                                       "page: decodeURIComponent(location.pathname)});</script>\n</body>" % version)
        with open(index, "w", encoding="utf-8") as f:
            f.write(page)
        info_path = os.path.join(bundle.path, "Info.json")
        with open(info_path) as f:
            info = json.load(f)
        info["version"] = version
        with open(info_path, "w") as f:
            json.dump(info, f)
        return bundle

    def sign(self, bundle_path, secret=SECRET_KEY):
        subprocess.run([SIGN_BUNDLE, "sign", secret, bundle_path], check=True)

    def start_v1(self):
        v1 = self.versioned_bundle("1.0.0")
        moku = self.start(v1, TMPDIR=self.tmp)
        seen = self.recorder.wait_for("version", lambda d: d["version"] == "1.0.0", timeout=30)
        self.assertEqual(seen["page"], os.path.join(v1.path, "Resources", "web", "index.html"))
        self.recorder.run_in_page(REPORT_PROGRESS)
        return v1, moku

    def ask_for_update(self, url):
        asked = time.monotonic()
        self.recorder.run_in_page(f"mokuDesktop.performSelfUpdate({json.dumps(url)}); true")
        return asked

    def progress_after(self, asked, stage, timeout=60):
        return self.recorder.wait_for("progress", lambda d: d["stage"] == stage, timeout=timeout, after=asked)

    def release_as_the_readme_makes_it(self, bundle):
        """Signed with tools/sign-bundle and zipped with the README's command."""
        env = dict(os.environ, MOKU_BUILD_DIR=os.path.dirname(SIGN_BUNDLE))
        subprocess.run([os.path.join(TOOLS, "sign-bundle"), "sign", SECRET_KEY, bundle.path], check=True, env=env)
        archive = os.path.join(bundle.root, "Moku-2.0.0.zip")
        subprocess.run(["python3", "-m", "zipfile", "-c", archive, "Moku.app"], check=True,
                       cwd=os.path.dirname(bundle.path))
        with open(archive, "rb") as f:
            return f.read()

    def test_a_signed_update_replaces_the_running_moku_and_starts(self):
        v2 = self.versioned_bundle("2.0.0")
        url = self.server.put("/releases/Moku.zip", self.release_as_the_readme_makes_it(v2))
        v1, moku = self.start_v1()

        asked = self.ask_for_update(url)
        self.assertEqual(self.progress_after(asked, "downloading")["message"], "正在下载Moku最新版本…")
        self.assertEqual(self.progress_after(asked, "installing")["message"], "正在解压并替换应用，马上重启…")
        self.assertEqual(moku.wait(30), 0)

        seen = self.recorder.wait_for("version", lambda d: d["version"] == "2.0.0", timeout=60)
        self.assertEqual(seen["page"], os.path.join(v1.path, "Resources", "web", "index.html"))
        self.assertEqual([e for e in self.recorder.events("progress") if e["data"]["stage"] == "error"], [])
        with open(os.path.join(v1.path, "Info.json")) as f:
            self.assertEqual(json.load(f)["version"], "2.0.0")
        # No archive, staging folder, script or backup is left.
        wait_until(lambda: not os.path.exists(self.private), 15, "the update's files to go")
        self.assertEqual(sorted(os.listdir(os.path.dirname(v1.path))), ["Moku.app"])
        self.assertEqual(len(processes_under(v1.root)), 1)

    def test_bad_updates_are_refused_and_moku_stays_as_it_was(self):
        v1, moku = self.start_v1()
        before = digest(v1.path)

        unsigned = self.versioned_bundle("2.0.0")
        unsigned_zip = zip_folder(unsigned.path, "Moku.app")
        other_keys = tempfile.mkdtemp(prefix="moku-e2e-keys-")
        self.addCleanup(shutil.rmtree, other_keys, True)
        other_secret = os.path.join(other_keys, "other.secret")
        subprocess.run([SIGN_BUNDLE, "keygen", other_secret, os.path.join(other_keys, "other.public")],
                       check=True, capture_output=True)
        wrongly = self.versioned_bundle("2.0.0")
        self.sign(wrongly.path, other_secret)
        signed = self.versioned_bundle("2.0.0")
        self.sign(signed.path)
        whole = zip_folder(signed.path, "Moku.app")

        token = f"escaped-{os.getpid()}-{time.monotonic_ns()}"
        absolute = os.path.join(self.tmp, f"absolute-{token}")
        hostile = zip_members([
            (f"../{token}", 0o100644, b"x"),
            (f"../../{token}", 0o100644, b"x"),
            (absolute, 0o100644, b"x"),
            ("out", 0o120777, "../../.."),
            (f"out/{token}", 0o100644, b"x"),
            ("Moku.app/", 0o40755, b""),
            ("Moku.app/up", 0o120777, self.tmp),
            (f"Moku.app/up/{token}", 0o100644, b"x"),
        ])

        cases = [
            ("unsigned", self.server.put("/unsigned.zip", unsigned_zip), (NOT_FOUND,)),
            ("wrongly signed", self.server.put("/wrong.zip", zip_folder(wrongly.path, "Moku.app")), (NOT_FOUND,)),
            ("truncated", self.server.put("/truncated.zip", whole[: len(whole) // 2]), (NOT_FOUND, UNPACK_FAILED)),
            ("server error", self.server.put("/500.zip", whole, status=500), (DOWNLOAD_FAILED,)),
            ("hostile", self.server.put("/hostile.zip", hostile), (NOT_FOUND,)),
        ]
        for what, url, messages in cases:
            with self.subTest(what):
                asked = self.ask_for_update(url)
                self.assertEqual(self.progress_after(asked, "downloading")["message"], "正在下载Moku最新版本…")
                self.assertIn(self.progress_after(asked, "error")["message"], messages)
                wait_until(lambda: not os.path.exists(self.private), 15, "the update's files to go")
                self.assertTrue(moku.alive())
                self.assertEqual(digest(v1.path), before)

        # Nothing of the hostile archive landed outside its staging folder.
        for folder in (self.tmp, self.home.path, os.path.dirname(self.tmp), v1.root):
            for here, _, files in os.walk(folder):
                self.assertEqual([f for f in files if token in f], [], here)
        self.assertFalse(os.path.exists(absolute))
        # Still itself: the page answers.
        self.assertEqual(self.recorder.run_in_page("1 + 1"), 2)

    def test_a_swap_that_cannot_move_the_installed_bundle_keeps_it(self):
        v2 = self.versioned_bundle("2.0.0")
        self.sign(v2.path)
        url = self.server.put("/releases/Moku.zip", zip_folder(v2.path, "Moku.app"))
        v1, moku = self.start_v1()
        before = digest(v1.path)
        apps = os.path.dirname(v1.path)
        self.make_read_only(apps)

        asked = self.ask_for_update(url)
        self.progress_after(asked, "installing")
        self.assertEqual(moku.wait(30), 0)
        # The script starts whatever is installed: the old Moku again.
        self.recorder.wait_for("version", lambda d: d["version"] == "1.0.0", timeout=60, after=asked)
        self.assertEqual(digest(v1.path), before)
        self.assertEqual(os.listdir(apps), ["Moku.app"])
        wait_until(lambda: not os.path.exists(self.private), 15, "the update's files to go")

    def make_read_only(self, folder):
        """A folder whose entries cannot be moved, even by root when it runs the tests."""
        if os.geteuid() != 0:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
            return
        done = subprocess.run(["chattr", "+i", folder], capture_output=True)
        if done.returncode != 0:
            self.skipTest(f"no immutable folders here: {done.stderr.decode().strip()}")
        self.addCleanup(subprocess.run, ["chattr", "-i", folder])


class InstallTest(unittest.TestCase):
    """tools/install for a user, in a home of its own."""

    def setUp(self):
        if not BUNDLE or not os.path.isdir(BUNDLE):
            self.skipTest("set MOKU_BUNDLE to the built Moku.app")
        self.home = tempfile.mkdtemp(prefix="moku-e2e-install-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "MOKU_BUNDLE": BUNDLE}

    def install(self, *args):
        return subprocess.run([os.path.join(TOOLS, "install"), *args], env=self.env, capture_output=True, text=True)

    def menu_command(self):
        """The program the desktop's menu starts, read by GLib as a menu reads the entry."""
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        path = os.path.join(self.home, ".local/share/applications/com.brindlewood.mokupet.desktop")
        entry = Gio.DesktopAppInfo.new_from_filename(path)
        self.assertEqual(entry.get_name(), "Moku")
        self.assertEqual(entry.get_string("Icon"), "com.brindlewood.mokupet")
        return GLib.shell_parse_argv(entry.get_commandline())[1]

    def extension(self):
        """The user's GNOME Shell extension of Moku: the versions it is for, and the program it starts."""
        folder = os.path.join(self.home, ".local/share/gnome-shell/extensions/mokupet@brindlewood.com")
        with open(os.path.join(folder, "metadata.json"), encoding="utf-8") as f:
            metadata = json.load(f)
        with open(os.path.join(folder, "extension.js"), encoding="utf-8") as f:
            script = f.read()
        return metadata["shell-version"], metadata["moku-program"], script

    def test_installs_into_the_menu_and_uninstalls_everything(self):
        done = self.install()
        self.assertEqual(done.returncode, 0, done.stderr)
        bundle = os.path.join(self.home, ".local/opt/Moku.app")
        self.assertEqual(digest(bundle), digest(BUNDLE))
        self.assertEqual(self.menu_command(), [os.path.join(bundle, "bin/moku")])
        icons = os.path.join(self.home, ".local/share/icons/hicolor")
        self.assertTrue(os.path.isfile(os.path.join(icons, "scalable/apps/com.brindlewood.mokupet.svg")))
        self.assertTrue(os.path.isfile(os.path.join(icons, "48x48/apps/com.brindlewood.mokupet.png")))
        # The extension in the form of the GNOME Shell installed here, starting the bundle's program.
        versions, program, script = self.extension()
        self.assertIn(str(shell_version()[0]), versions)
        self.assertEqual(program, os.path.join(bundle, "bin/moku"))
        self.assertEqual("export default class" in script, shell_version()[0] >= 45)
        # Installing again replaces the bundle whole.
        with open(os.path.join(bundle, "stray"), "w") as f:
            f.write("x")
        self.assertEqual(self.install().returncode, 0)
        self.assertEqual(digest(bundle), digest(BUNDLE))
        self.assertEqual(os.listdir(os.path.dirname(bundle)), ["Moku.app"])

        # The launch-at-login entry the program writes, and something of the user's own.
        autostart = os.path.join(self.home, ".config/autostart")
        os.makedirs(autostart)
        for name in ("com.brindlewood.mokupet.desktop", "other.desktop"):
            with open(os.path.join(autostart, name), "w") as f:
                f.write("[Desktop Entry]\n")
        done = self.install("--uninstall")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(bundle))
        left = [os.path.relpath(os.path.join(here, f), self.home) for here, _, files in os.walk(self.home) for f in files]
        self.assertEqual(left, [".config/autostart/other.desktop"])

    def test_uninstalling_leaves_the_system_packages_login_entry(self):
        self.assertEqual(self.install().returncode, 0)
        autostart = os.path.join(self.home, ".config/autostart/com.brindlewood.mokupet.desktop")
        os.makedirs(os.path.dirname(autostart))
        with open(autostart, "w") as f:
            f.write('[Desktop Entry]\nExec="/usr/bin/moku"\nX-Moku-Label=com.brindlewood.mokupet\n')
        self.assertEqual(self.install("--uninstall").returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".local/opt/Moku.app")))
        self.assertTrue(os.path.exists(autostart))

    def test_the_release_archives_installer_takes_the_bundle_beside_it(self):
        # As unpacked from Moku-<version>-linux-<arch>.tar.gz: Moku/install and Moku/Moku.app.
        unpacked = os.path.join(self.home, "Downloads", "Moku")
        shutil.copytree(BUNDLE, os.path.join(unpacked, "Moku.app"), symlinks=True)
        shutil.copy2(os.path.join(TOOLS, "install"), os.path.join(unpacked, "install"))
        del self.env["MOKU_BUNDLE"]
        done = subprocess.run([os.path.join(unpacked, "install")], env=self.env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(digest(os.path.join(self.home, ".local/opt/Moku.app")), digest(BUNDLE))
        self.assertEqual(self.menu_command(), [os.path.join(self.home, ".local/opt/Moku.app/bin/moku")])

    def test_a_folder_with_spaces_and_quotes(self):
        # (GLib refuses an entry whose program path holds "%", however it is written.)
        folder = os.path.join(self.home, "My \"Apps\" & $HOME `x` \\ it's")
        self.assertEqual(self.install(folder).returncode, 0)
        self.assertEqual(self.menu_command(), [os.path.join(folder, "Moku.app/bin/moku")])
        self.assertEqual(self.extension()[1], os.path.join(folder, "Moku.app/bin/moku"))
        self.assertEqual(self.install("--uninstall", folder).returncode, 0)
        self.assertEqual(os.listdir(folder), [])

    def test_mistakes_end_with_a_message(self):
        self.env["MOKU_BUNDLE"] = os.path.join(self.home, "Nothing.app")
        done = self.install()
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("no built bundle", done.stderr)
        self.assertNotEqual(self.install("--force").returncode, 0)
        self.assertNotEqual(self.install("a", "b").returncode, 0)
        self.assertEqual(os.listdir(self.home), [])


if __name__ == "__main__":
    unittest.main()

"""A sound server of the test's own: PulseAudio for a private runtime folder, whose default
source is the monitor of a null sink that the test plays speech into."""
import os
import signal
import socket
import subprocess
import threading
import time

from .processes import stop_process

SINK = "moku_null"

_SCRIPT = f"""load-module module-native-protocol-unix
load-module module-null-sink sink_name={SINK} rate=48000 channels=2
set-default-sink {SINK}
set-default-source {SINK}.monitor
"""


class SoundServer:
    """Started for `home` (its HOME and XDG_RUNTIME_DIR), so a program run with the same
    folders finds it and nothing else does. No system configuration is read."""

    def __init__(self, home):
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home.path,
                    "XDG_RUNTIME_DIR": home.runtime, "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        self._script = os.path.join(home.path, "moku-sound.pa")
        with open(self._script, "w") as f:
            f.write(_SCRIPT)
        self.log_path = os.path.join(home.path, "pulseaudio.log")
        self._log = open(self.log_path, "ab")
        self._daemon = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr", "-F", self._script],
            env=self.env, stdout=self._log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode != 0:
            if self._daemon.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"pulseaudio did not start:\n{self.log()}")
            time.sleep(0.1)
        # A null sink that nothing plays into starts a new recording late: keep it busy.
        self._zero = open("/dev/zero", "rb")
        self._silence = subprocess.Popen(
            ["pacat", "--playback", f"--device={SINK}", "--raw", "--format=s16le", "--rate=48000", "--channels=2"],
            env=self.env, stdin=self._zero,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def play(self, wav):
        """Plays the file into the sink and returns once it has been played."""
        subprocess.run(["paplay", f"--device={SINK}", wav], env=self.env, check=True, timeout=120)

    def play_in_background(self, wav):
        return subprocess.Popen(["paplay", f"--device={SINK}", wav], env=self.env)

    def kill(self):
        """Ends the daemon without warning, as a crash would."""
        if self._daemon.poll() is None:
            os.kill(self._daemon.pid, signal.SIGKILL)
            self._daemon.wait()
        stop_process(self._silence)

    def stop(self):
        stop_process(self._silence)
        stop_process(self._daemon)
        self._zero.close()
        self._log.close()

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


class SilentSoundServer:
    """A sound server that takes every connection and never says a word, as a hung daemon
    does. A program finds it through PULSE_SERVER=`address`."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "silent-pulse")
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._listener.bind(self.path)
        self._listener.listen(16)
        self._connections = []
        self._changed = threading.Condition()
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def address(self):
        return "unix:" + self.path

    def _accept(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            with self._changed:
                self._connections.append(connection)
                self._changed.notify_all()

    def wait_for_connection(self, timeout=30.0):
        with self._changed:
            if not self._changed.wait_for(lambda: self._connections, timeout):
                raise AssertionError(f"nothing connected to the silent sound server within {timeout}s")

    def close(self):
        self._listener.close()
        with self._changed:
            for connection in self._connections:
                connection.close()

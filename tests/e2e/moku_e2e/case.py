"""A test case base: one X server per test class, a fresh home, recorder and bundle per test."""
import unittest

from .app import MokuBundle, MokuProcess, moku_env, wait_until
from .desktop import Bus, Home, XServer
from .recorder import Recorder
from .tray import StatusNotifierWatcher, TrayHost


class MokuTestCase(unittest.TestCase):
    monitors = ("1280x800",)  # several sizes: a headless Xorg whose monitors GTK sees

    @classmethod
    def setUpClass(cls):
        cls.x = XServer(*cls.monitors)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        if isinstance(self.x, XServer):  # compositor classes bring their own display
            self.x.start_test()
        self.home = Home()
        self.recorder = Recorder()
        self.processes = []
        self.bundles = []
        self.buses = []
        self.addCleanup(self._clean_up)

    def _clean_up(self):
        for p in self.processes:
            p.stop()
        if self._outcome_failed():
            for p in self.processes:
                print(f"\n--- {p.log_path}\n{p.log()}")
        for b in self.bundles:
            b.remove()
        for bus in self.buses:
            bus.stop()
        self.recorder.close()
        self.home.remove()

    def _outcome_failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        return bool(result and (result.failures or result.errors))

    def bus(self):
        bus = Bus()
        self.buses.append(bus)
        return bus

    def tray(self, **watcher_options):
        """A session bus with a tray's watcher and host on it, as a desktop panel keeps them:
        (the bus, the watcher, the host), all gone after the test."""
        session = self.bus()
        watcher = StatusNotifierWatcher(self.x.env(), session.address, **watcher_options)
        self.addCleanup(watcher.stop)
        host = TrayHost(session.address)
        self.addCleanup(host.close)
        return session, watcher, host

    def bundle(self, page="probe", **kwargs):
        bundle = MokuBundle(page, self.recorder.url, **kwargs)
        self.bundles.append(bundle)
        return bundle

    def start(self, bundle=None, wait_ready=True, command=None, **env):
        bundle = bundle or self.bundle()
        process = MokuProcess(bundle, moku_env(self.x.env(), self.home.env(), **env), f"moku-{len(self.processes)}",
                              command)
        self.processes.append(process)
        if wait_ready:
            self.recorder.wait_for("ready", timeout=30)
        return process

    def pet_windows(self):
        return self.x.windows("^Moku$")

    def pet_window(self):
        return wait_until(lambda: (self.pet_windows() or [None])[0], 15, "the pet window")

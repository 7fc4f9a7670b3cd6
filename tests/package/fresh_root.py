"""A fresh Debian root (12 or 13) made with debootstrap, with the kernel's file systems mounted
while it is in use. The first run keeps the bare root as a tarball in the build folder; later
runs unpack that."""
import fcntl
import os
import shutil
import signal
import subprocess
import time

MIRROR = os.environ.get("MOKU_DEBIAN_MIRROR", "http://deb.debian.org/debian")
SECURITY = os.environ.get("MOKU_DEBIAN_SECURITY_MIRROR", "http://deb.debian.org/debian-security")
# The releases a root can be made of, by the name the tools use for them.
SUITES = {"debian12": "bookworm", "debian13": "trixie"}

# The package's libraries may come from the updates of the release (WebKitGTK does), so the
# root sees the same three sources a machine of that release does.
SOURCES = """Types: deb
URIs: {mirror}
Suites: {suite} {suite}-updates
Components: main

Types: deb
URIs: {security}
Suites: {suite}-security
Components: main
"""

# Character devices of a minimal /dev: (name, major, minor).
DEVICES = [("null", 1, 3), ("zero", 1, 5), ("full", 1, 7), ("random", 1, 8), ("urandom", 1, 9), ("tty", 5, 0)]


def run(args, **kwargs):
    done = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{args} failed ({done.returncode}):\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}")
    return done


def mounts_under(path):
    """Mount points at or below `path`, deepest first."""
    path = os.path.realpath(path)
    found = []
    with open("/proc/self/mountinfo", encoding="utf-8") as f:
        for line in f:
            point = line.split()[4].replace("\\040", " ")
            if point == path or point.startswith(path + "/"):
                found.append(point)
    return sorted(found, key=len, reverse=True)


def unmount_all(path):
    """Unmounts everything below `path`; lazily when a busy mount will not go at once."""
    for point in mounts_under(path):
        if subprocess.run(["umount", point], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", point], capture_output=True)
    left = mounts_under(path)
    if left:
        raise AssertionError(f"still mounted: {left}")


def remove_root(path):
    """Removes a root folder, never through a mount: whatever is still mounted goes first,
    and the removal stays on the root's own file system."""
    if not os.path.exists(path):
        return
    unmount_all(path)
    run(["rm", "-rf", "--one-file-system", "--", path])


def suite(release):
    if release not in SUITES:
        raise ValueError(f"unknown release {release!r}: one of {', '.join(SUITES)}")
    return SUITES[release]


def minbase_tarball(folder, release):
    """A bare minbase root of `release`, made with debootstrap the first time and kept as a
    tarball in `folder`."""
    tarball = os.path.join(folder, f"{release}-minbase-{os.uname().machine}.tar")
    os.makedirs(folder, exist_ok=True)
    # One maker at a time: the package test and tools/in-root share the tarball.
    with open(os.path.join(folder, f"{release}-minbase.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(tarball):
            return tarball
        staging = os.path.join(folder, f"{release}.debootstrap")
        remove_root(staging)
        run(["debootstrap", "--variant=minbase", suite(release), staging, MIRROR])
        run(["tar", "-C", staging, "--numeric-owner", "-cf", tarball + ".part", "."])
        os.replace(tarball + ".part", tarball)
        remove_root(staging)
    return tarball


def unpack_root(tarball, path, release):
    """A root at `path` from a tarball, set up for installing packages and running tests."""
    remove_root(path)
    os.makedirs(path)
    run(["tar", "-C", path, "--numeric-owner", "-xpf", tarball])
    with open(os.path.join(path, "etc/apt/sources.list.d/debian.sources"), "w", encoding="utf-8") as f:
        f.write(SOURCES.format(mirror=MIRROR, security=SECURITY, suite=suite(release)))
    sources_list = os.path.join(path, "etc/apt/sources.list")
    if os.path.exists(sources_list):
        os.remove(sources_list)
    shutil.copy("/etc/resolv.conf", os.path.join(path, "etc/resolv.conf"))
    # A root for tests needs no fsync after every file dpkg writes.
    with open(os.path.join(path, "etc/dpkg/dpkg.cfg.d/moku-test-unsafe-io"), "w", encoding="utf-8") as f:
        f.write("force-unsafe-io\n")
    # Packages must not start services in a root that is no running system.
    policy = os.path.join(path, "usr/sbin/policy-rc.d")
    with open(policy, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\nexit 101\n")
    os.chmod(policy, 0o755)


def mount_kernel_file_systems(path, tmp=None):
    """proc, sysfs (read-only), a /dev of its own, /run and /tmp in the root at `path`. /tmp is
    a new tmpfs, or the machine's folder `tmp` bound there (display numbers and their locks are
    then seen by both sides)."""
    p = lambda *parts: os.path.join(path, *parts)
    run(["mount", "-t", "proc", "proc", p("proc")])
    run(["mount", "-t", "sysfs", "-o", "ro", "sysfs", p("sys")])
    # A /dev of its own: nothing in the root can reach the machine's devices, and removing
    # the root can never remove theirs.
    run(["mount", "-t", "tmpfs", "-o", "mode=0755,nosuid", "tmpfs", p("dev")])
    for name, major, minor in DEVICES:
        os.mknod(p("dev", name), 0o20666, os.makedev(major, minor))
        os.chmod(p("dev", name), 0o666)
    os.makedirs(p("dev", "pts"))
    os.makedirs(p("dev", "shm"))
    run(["mount", "-t", "devpts", "-o", "newinstance,ptmxmode=0666,mode=0620", "devpts", p("dev", "pts")])
    os.symlink("pts/ptmx", p("dev", "ptmx"))
    for name, target in (("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"), ("stdout", "/proc/self/fd/1"),
                         ("stderr", "/proc/self/fd/2")):
        os.symlink(target, p("dev", name))
    run(["mount", "-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "tmpfs", p("dev", "shm")])
    run(["mount", "-t", "tmpfs", "-o", "mode=0755,nosuid,nodev", "tmpfs", p("run")])
    if tmp:
        run(["mount", "--bind", tmp, p("tmp")])
    else:
        run(["mount", "-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "tmpfs", p("tmp")])


class FreshRoot:
    """with FreshRoot(folder, release) as root: a minbase root of that release at folder/root,
    from the bare root kept in `cache` (default: `folder`)."""

    def __init__(self, folder, release="debian12", cache=None, log=print):
        self.folder = folder
        self.release = release
        self.cache = cache or folder
        self.path = os.path.join(folder, "root")
        self.log = log

    def __enter__(self):
        try:
            self._make()
            self._mount()
        except BaseException:
            unmount_all(self.path)
            raise
        return self

    def __exit__(self, *exc):
        self.stop_processes()
        unmount_all(self.path)
        return False

    def processes(self):
        """Ids of the processes whose root is this root."""
        mine = os.path.realpath(self.path)
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{entry}/root") == mine:
                    found.append(int(entry))
            except OSError:
                pass
        return found

    def stop_processes(self, grace=10):
        """Ends what still runs in the root (the test's own programs and what they started),
        so that its file systems can go."""
        for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5)):
            for pid in self.processes():
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + wait
            while self.processes() and time.monotonic() < deadline:
                time.sleep(0.1)

    def _make(self):
        started = time.monotonic()
        tarball = minbase_tarball(self.cache, self.release)
        if time.monotonic() - started > 5:
            self.log(f"debootstrap and the cached root: {time.monotonic() - started:.0f} s")
        unpack_root(tarball, self.path, self.release)

    def _mount(self):
        mount_kernel_file_systems(self.path)

    def inside(self, path):
        """The machine's path of a path inside the root."""
        return os.path.join(self.path, path.lstrip("/"))

    def command(self, args, user=None, env=None):
        """The command line that runs `args` inside the root, as `user` (root when None), with
        only the environment given."""
        base = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"}
        base.update(env or {})
        as_user = ["--userspec", f"{user}:{user}"] if user else []
        return ["chroot", *as_user, self.path, "/usr/bin/env", "-i", *[f"{k}={v}" for k, v in base.items()], *args]

    def run(self, args, user=None, env=None, check=True, timeout=1800):
        done = subprocess.run(self.command(args, user, env), capture_output=True, text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise AssertionError(f"in the root: {args} failed ({done.returncode}):\n"
                                 f"{done.stdout[-6000:]}\n{done.stderr[-6000:]}")
        return done

    def apt(self, *args):
        return self.run(["apt-get", "-y", "-q", "-o", "Dpkg::Use-Pty=0", *args],
                        env={"DEBIAN_FRONTEND": "noninteractive"})

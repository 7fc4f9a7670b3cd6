"""The tray as a desktop's tray host sees it: a StatusNotifierWatcher that items register
with, the item's properties, and its menu over the dbusmenu interface."""
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .helpers import HelperProcess

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


class StatusNotifierWatcher(HelperProcess):
    """The watcher a tray host runs, on the session bus at `address`."""

    def __init__(self, env, address, refuse_first=False):
        super().__init__("status_notifier_watcher.py", ("--refuse-first",) if refuse_first else (),
                         dict(env, DBUS_SESSION_BUS_ADDRESS=address), "watching")


def _connect(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


class TrayHost:
    """Reads and drives registered items as a tray host would, over its own connection."""

    def __init__(self, address):
        self.connection = _connect(address)

    def close(self):
        self.connection.close_sync(None)

    def call(self, service, path, interface, method, args=None, reply=None):
        result = self.connection.call_sync(service, path, interface, method, args,
                                           GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE,
                                           5000, None)
        return result.unpack() if result is not None else None

    def registered_items(self):
        """The items the watcher holds, as (bus name, object path)."""
        (items,) = self.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                             "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")),
                             "(v)")
        found = []
        for item in items:
            slash = item.index("/")
            found.append((item[:slash], item[slash:]))
        return found

    def wait_for_item(self, timeout=20.0, owner_pid=None):
        """The first registered item (of the process `owner_pid`, when given) once there is one."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for service, path in self.registered_items():
                if owner_pid is None or self.pid_of(service) == owner_pid:
                    return TrayItem(self, service, path)
            time.sleep(0.05)
        raise AssertionError("no tray item registered with the watcher")

    def pid_of(self, service):
        try:
            (pid,) = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", GLib.Variant("(s)", (service,)), "(u)")
            return pid
        except GLib.Error:
            return None  # the item's connection has gone


class TrayItem:
    def __init__(self, host, service, path):
        self.host, self.service, self.path = host, service, path

    def property(self, name):
        (value,) = self.host.call(self.service, self.path, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", (ITEM_INTERFACE, name)), "(v)")
        return value

    def menu(self):
        return TrayMenu(self.host, self.service, self.property("Menu"))


class TrayMenu:
    """The item's menu as dbusmenu exports it."""

    def __init__(self, host, service, path):
        self.host, self.service, self.path = host, service, path

    def _call(self, method, args, reply):
        return self.host.call(self.service, self.path, MENU_INTERFACE, method, args, reply)

    def layout(self):
        """The top-level entries, each a dict of its exported properties plus "id"."""
        _revision, (_root, _props, children) = self._call("GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                                                          "(u(ia{sv}av))")
        entries = []
        for child_id, props, _grandchildren in children:
            entry = dict(props)
            entry["id"] = child_id
            entries.append(entry)
        return entries

    def entry(self, label):
        for entry in self.layout():
            if entry.get("label") == label:
                return entry
        raise AssertionError(f"no menu entry {label!r} in {[e.get('label') for e in self.layout()]}")

    def event(self, item_id, name, wait=True):
        """Sends the event and, with `wait`, returns once the program has handled it: dbusmenu
        answers an event first and handles it on its main loop afterwards, so a later call
        served on the main loop (GetLayout) returns only after the event's handler has run."""
        self._call("Event", GLib.Variant("(isvu)", (item_id, name, GLib.Variant("i", 0), int(time.time()) & 0xFFFFFFFF)),
                   None)
        if wait:
            self.layout()

    def click(self, label, wait=True):
        """Chooses the entry shown with `label`, as a host does when the user clicks it."""
        self.event(self.entry(label)["id"], "clicked", wait)

    def opened(self):
        self.event(0, "opened")

    def closed(self):
        self.event(0, "closed")

    def about_to_show(self):
        (needs_update,) = self._call("AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
        return needs_update

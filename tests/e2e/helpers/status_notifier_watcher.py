#!/usr/bin/python3
"""A minimal StatusNotifierWatcher on the session bus named by DBUS_SESSION_BUS_ADDRESS, as
a desktop's tray host runs one: tray items register with it, and it lists them in
RegisteredStatusNotifierItems as "<bus name><object path>". It prints "watching" once it
owns its name. With --refuse-first it answers the first registration with an error, as a
host that is still starting up may."""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""
NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"

items = []
refusals = 1 if "--refuse-first" in sys.argv[1:] else 0
loop = GLib.MainLoop()


def method_call(connection, sender, _path, _interface, method, parameters, invocation):
    global refusals
    if method == "RegisterStatusNotifierItem" and refusals:
        refusals -= 1
        invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "not yet")
        return
    if method == "RegisterStatusNotifierItem":
        (service,) = parameters.unpack()
        # An item names either its object path (on the caller's connection) or a bus name.
        item = sender + service if service.startswith("/") else service + "/StatusNotifierItem"
        if item not in items:
            items.append(item)
            connection.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
            print(f"item {item}", flush=True)
    invocation.return_value(None)


def get_property(_connection, _sender, _path, _interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if name == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


def bus_acquired(connection, _name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object(PATH, info, method_call, get_property, None)


def name_acquired(connection, _name):
    connection.emit_signal(None, PATH, NAME, "StatusNotifierHostRegistered", None)
    print("watching", flush=True)


def name_lost(_connection, _name):
    print("lost", flush=True)
    loop.quit()


Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, bus_acquired, name_acquired, name_lost)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_HUP, lambda *_: loop.quit())
loop.run()

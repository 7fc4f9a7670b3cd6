#!/usr/bin/python3
"""Prints, as JSON, the texts of the dialog that the process PID shows, read through the
accessibility bus as a screen reader reads them: {"role", "name", "labels", "buttons"}. Waits up to
TIMEOUT seconds for it to appear; prints null if it does not. An optional third argument
names the roles that count as a dialog, comma-separated (default "alert,dialog")."""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

pid, timeout = int(sys.argv[1]), float(sys.argv[2])
ROLE_NAMES = sys.argv[3].split(",") if len(sys.argv) > 3 else ["alert", "dialog"]
DIALOG_ROLES = {getattr(Atspi.Role, name.upper().replace(" ", "_")) for name in ROLE_NAMES}


def descendants(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child
            yield from descendants(child)


def find_dialog():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None and window.get_role() in DIALOG_ROLES:
                return window
    return None


def texts(dialog):
    nodes = list(descendants(dialog))
    return {
        "role": dialog.get_role_name(),
        "name": dialog.get_name(),
        "labels": [n.get_name() for n in nodes if n.get_role() == Atspi.Role.LABEL],
        "buttons": [n.get_name() for n in nodes if n.get_role() == Atspi.Role.PUSH_BUTTON],
    }


deadline = time.monotonic() + timeout
found = None
while found is None and time.monotonic() < deadline:
    try:
        dialog = find_dialog()
        found = texts(dialog) if dialog is not None else None
    except GLib.Error:
        pass  # part of the tree went away while it was read; read it again
    if found is None:
        time.sleep(0.1)

print(json.dumps(found, ensure_ascii=False))

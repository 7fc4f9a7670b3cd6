#!/usr/bin/python3
"""Prints, as JSON, the texts of the dialog that the process PID shows, read through the
accessibility bus as a screen reader reads them: {"role", "labels", "buttons"}. Waits up to
TIMEOUT seconds for it to appear; prints null if it does not."""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

pid, timeout = int(sys.argv[1]), float(sys.argv[2])
DIALOG_ROLES = {Atspi.Role.ALERT, Atspi.Role.DIALOG}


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


deadline = time.monotonic() + timeout
dialog = None
while dialog is None and time.monotonic() < deadline:
    dialog = find_dialog()
    if dialog is None:
        time.sleep(0.1)

if dialog is None:
    print("null")
else:
    nodes = list(descendants(dialog))
    print(json.dumps({
        "role": dialog.get_role_name(),
        "labels": [n.get_name() for n in nodes if n.get_role() == Atspi.Role.LABEL],
        "buttons": [n.get_name() for n in nodes if n.get_role() == Atspi.Role.PUSH_BUTTON],
    }, ensure_ascii=False))

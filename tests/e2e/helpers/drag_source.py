#!/usr/bin/python3
"""A window of another application that something can be dragged from, as from a file
manager or a browser. Arguments: X Y WIDTH HEIGHT FORMS, where FORMS is a JSON object from
target name ("text/uri-list", "text/plain", "FILE_NAME", ...) to the text offered in it.
Prints "mapped" once shown, then for each drag "failed" when the drop was refused or
"ended", and flushes."""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

x, y, width, height = (int(v) for v in sys.argv[1:5])
forms = json.loads(sys.argv[5])
names = list(forms)

window = Gtk.Window(title="drag source")
window.set_decorated(False)
window.move(x, y)
window.set_default_size(width, height)
area = Gtk.EventBox()
window.add(area)

# As file managers do: the files may be copied or moved.
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new(n, 0, i) for i, n in enumerate(names)],
                     Gdk.DragAction.COPY | Gdk.DragAction.MOVE)


def data_get(_widget, _context, selection, info, _time):
    selection.set(selection.get_target(), 8, forms[names[info]].encode("utf-8"))


def failed(_widget, _context, _result):
    print("failed", flush=True)
    return True  # no animation of the drag going back


area.connect("drag-data-get", data_get)
area.connect("drag-failed", failed)
area.connect("drag-end", lambda *_: print("ended", flush=True))
window.connect("map-event", lambda *_: print("mapped", flush=True))
window.show_all()
Gtk.main()

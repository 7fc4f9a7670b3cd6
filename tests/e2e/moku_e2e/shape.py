"""Reads a window's input shape from the X server: the part of the window that takes clicks.

No command-line tool prints the input shape, so this asks the SHAPE extension directly."""
import ctypes
import ctypes.util

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xext = ctypes.CDLL(ctypes.util.find_library("Xext") or "libXext.so.6")

_SHAPE_INPUT = 2


class _Rectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XSetErrorHandler.restype = ctypes.c_void_p
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xext.XShapeGetRectangles.restype = ctypes.POINTER(_Rectangle)
_xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]

# A window that went away between two questions must not end the test process.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_x11.XSetErrorHandler(_ERROR_HANDLER)


def input_rectangles(display_name, window):
    """The input shape of `window` as (x, y, width, height) rectangles relative to it."""
    display = _x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        count, ordering = ctypes.c_int(0), ctypes.c_int(0)
        rects = _xext.XShapeGetRectangles(display, window, _SHAPE_INPUT, ctypes.byref(count), ctypes.byref(ordering))
        _x11.XSync(display, 0)
        found = [(rects[i].x, rects[i].y, rects[i].width, rects[i].height) for i in range(count.value)]
        if rects:
            _x11.XFree(rects)
        return found
    finally:
        _x11.XCloseDisplay(display)


def takes_clicks(display_name, window):
    """True when some part of the window takes clicks, False when all of them pass through."""
    return any(w > 0 and h > 0 for _, _, w, h in input_rectangles(display_name, window))

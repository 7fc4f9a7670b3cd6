"""What the X server itself says about windows, where no command-line tool tells it: the
owners of selections, the window tree in stacking order, and who has the keyboard."""
import contextlib
import ctypes
import ctypes.util

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XGetSelectionOwner.restype = ctypes.c_ulong
_x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XQueryTree.restype = ctypes.c_int
_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
_x11.XSetErrorHandler.restype = ctypes.c_void_p
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]
_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2

# A window that went away between two questions must not end the test process.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_x11.XSetErrorHandler(_ERROR_HANDLER)


@contextlib.contextmanager
def _display(name):
    display = _x11.XOpenDisplay(name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {name}")
    try:
        yield display
    finally:
        _x11.XCloseDisplay(display)


def selection_owner(display_name, selection):
    """The window owning `selection` (for example "WM_S0"), or 0 when nobody does."""
    with _display(display_name) as display:
        return _x11.XGetSelectionOwner(display, _x11.XInternAtom(display, selection.encode(), 0))


def _tree(display, window):
    root, parent = ctypes.c_ulong(0), ctypes.c_ulong(0)
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint(0)
    if not _x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                           ctypes.byref(count)):
        return None
    found = [children[i] for i in range(count.value)]
    if children:
        _x11.XFree(children)
    return root.value, parent.value, found


def stacking(display_name):
    """The root window's children, bottom first: window managers' frames and unmanaged windows."""
    with _display(display_name) as display:
        tree = _tree(display, _x11.XDefaultRootWindow(display))
        return tree[2] if tree else []


def toplevel(display_name, window):
    """The child of the root window that holds `window`: its frame under a window manager,
    the window itself without one; None when it is gone."""
    with _display(display_name) as display:
        while True:
            tree = _tree(display, window)
            if tree is None:
                return None
            root, parent, _ = tree
            if parent == root:
                return window
            window = parent


def input_focus(display_name):
    """The window that has the keyboard (0: none, 1: the pointer's window)."""
    with _display(display_name) as display:
        focus, revert = ctypes.c_ulong(0), ctypes.c_int(0)
        _x11.XGetInputFocus(display, ctypes.byref(focus), ctypes.byref(revert))
        return focus.value


def colours(display_name, points):
    """The colour (r, g, b) the screen shows at each point, as a person sees it: read from
    the root window, where a compositing manager draws. A single pixel each, so that asking
    often does not hold up the compositing manager as whole screenshots do."""
    with _display(display_name) as display:
        root = _x11.XDefaultRootWindow(display)
        found = []
        for x, y in points:
            image = _x11.XGetImage(display, root, x, y, 1, 1, _ALL_PLANES, _Z_PIXMAP)
            if not image:
                raise RuntimeError(f"cannot read the screen at {x}, {y}")
            value = _x11.XGetPixel(image, 0, 0)
            _x11.XDestroyImage(image)
            found.append(((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF))
        return found

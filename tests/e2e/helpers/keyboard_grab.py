#!/usr/bin/python3
"""A small X client that takes the whole keyboard, as an open menu, a launcher or a VM
viewer does: it maps a window and holds XGrabKeyboard on it until it is told to stop (a line
on standard input) or ends. Prints "grabbed" once the grab holds, and "released" after."""
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                              ctypes.c_ulong]
x11.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

GRAB_SUCCESS, GRAB_MODE_ASYNC, CURRENT_TIME = 0, 1, 0

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
root = x11.XDefaultRootWindow(display)
window = x11.XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0xffffff)
x11.XStoreName(display, window, b"keyboard grab")
x11.XMapRaised(display, window)
x11.XSync(display, 0)
# The window may need a moment to become viewable before it can hold a grab.
for _ in range(200):
    if x11.XGrabKeyboard(display, window, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC, CURRENT_TIME) == GRAB_SUCCESS:
        break
    x11.XSync(display, 0)
    time.sleep(0.05)
else:
    sys.exit("the keyboard could not be grabbed")
x11.XSync(display, 0)
print("grabbed", flush=True)
sys.stdin.readline()
x11.XUngrabKeyboard(display, CURRENT_TIME)
x11.XSync(display, 0)
print("released", flush=True)

#!/usr/bin/python3
"""Opens COUNT ordinary top-level windows on $DISPLAY, each titled and carrying this
process's pid, as a busy desktop has them, and keeps them until it is ended.

  many_windows.py COUNT      prints "ready" once the windows are mapped
"""
import ctypes
import os
import signal
import sys

xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

XA_CARDINAL = 6
PROP_MODE_REPLACE = 0


def main():
    count = int(sys.argv[1])
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    root = xlib.XDefaultRootWindow(display)
    net_wm_name = xlib.XInternAtom(display, b"_NET_WM_NAME", 0)
    net_wm_pid = xlib.XInternAtom(display, b"_NET_WM_PID", 0)
    utf8 = xlib.XInternAtom(display, b"UTF8_STRING", 0)
    pid = ctypes.c_long(os.getpid())
    for index in range(count):
        window = xlib.XCreateSimpleWindow(display, root, (index * 7) % 1500, (index * 5) % 900, 200, 120, 0, 0, 0xffffff)
        title = f"Document {index} - Editor".encode()
        xlib.XChangeProperty(display, window, net_wm_name, utf8, 8, PROP_MODE_REPLACE, title, len(title))
        xlib.XChangeProperty(display, window, net_wm_pid, XA_CARDINAL, 32, PROP_MODE_REPLACE, ctypes.byref(pid), 1)
        xlib.XMapWindow(display, window)
    xlib.XSync(display, 0)
    print("ready", flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Small X keyboard helpers for the hot-key tests, through libX11 itself.

  x_keys.py grab KEYSYM MODIFIERS   grab the key on the root window like another
                                    program would, print "ready", hold it until
                                    standard input closes (MODIFIERS: X mask bits)
  x_keys.py locks                   print the lock indicators: "caps=0 num=1"
  x_keys.py group N                 lock the keymap's group N (0 is the first
                                    layout), as a layout switcher does
  x_keys.py press KEYCODE...        press the keys in order and release them in
                                    reverse, by key code, whatever they type
  x_keys.py steps STEP...           press (+KEYCODE) and release (-KEYCODE) keys
                                    one step at a time, in the order given
"""
import ctypes
import sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                         ctypes.c_int, ctypes.c_int, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XkbGetIndicatorState.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_uint)]

x11.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]

GRAB_MODE_ASYNC = 1
XKB_USE_CORE_KBD = 0x0100

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")

if sys.argv[1] == "grab":
    keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(sys.argv[2].encode()))
    x11.XGrabKey(display, keycode, int(sys.argv[3]), x11.XDefaultRootWindow(display), 0,
                 GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
    x11.XSync(display, 0)
    print("ready", flush=True)
    sys.stdin.read()
elif sys.argv[1] == "locks":
    state = ctypes.c_uint(0)
    x11.XkbGetIndicatorState(display, XKB_USE_CORE_KBD, ctypes.byref(state))
    print(f"caps={state.value & 1} num={(state.value >> 1) & 1}")
elif sys.argv[1] == "group":
    x11.XkbLockGroup(display, XKB_USE_CORE_KBD, int(sys.argv[2]))
    x11.XSync(display, 0)
elif sys.argv[1] in ("press", "steps"):
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    if sys.argv[1] == "press":
        codes = [int(code) for code in sys.argv[2:]]
        steps = [(code, 1) for code in codes] + [(code, 0) for code in reversed(codes)]
    else:
        if any(step[:1] not in ("+", "-") for step in sys.argv[2:]):
            sys.exit("a step is +KEYCODE or -KEYCODE")
        steps = [(int(step[1:]), 1 if step[0] == "+" else 0) for step in sys.argv[2:]]
    for code, pressed in steps:
        xtst.XTestFakeKeyEvent(display, code, pressed, 0)
    x11.XSync(display, 0)

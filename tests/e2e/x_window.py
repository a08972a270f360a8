#!/usr/bin/python3
"""A window as the X server holds it, read through libX11 alone.

  x_window.py alpha WINDOW       prints "WIDTH HEIGHT" and then one line per row
                                 with the alpha of every pixel in hexadecimal
                                 (the window's own pixels, depth 32)
  x_window.py configures WINDOW  prints "ready", then one line per ConfigureNotify
                                 of the window's frame (its parent below the root)
                                 and of the window itself:
                                 "frame|window SYNTHETIC X Y WIDTH HEIGHT"
  x_window.py input WINDOW       prints one line "X Y WIDTH HEIGHT" per rectangle of
                                 the window's input shape (none: clicks pass through)
  x_window.py owner SELECTION    prints the window that owns the selection, 0 for none
                                 (e.g. _NET_WM_CM_S0: the compositing manager)
  x_window.py frames WINDOW [DIR]
                                 prints "ready", then one line per snapshot of the
                                 window, taken as fast as the server answers with the
                                 server grabbed, so size, place and pixels belong
                                 together: "frame MS X Y WIDTH HEIGHT BOX", MS since
                                 the start, X Y the window's place on the root, BOX
                                 "LEFT TOP RIGHT BOTTOM" (exclusive) of the pixels
                                 with alpha 128 or more, or "-" when there are none.
                                 With DIR, each snapshot that differs from the one
                                 before is also written there as raw BGRA,
                                 "NNNNN-WIDTHxHEIGHT.bgra". Ends on SIGTERM or when the
                                 window goes away.
  x_window.py record X Y WIDTH HEIGHT DIR
                                 prints "ready", then grabs that part of the screen (the
                                 root window as shown, compositor included) 30 times a
                                 second, each grab timed from the start, not from the one
                                 before: "frame N MS FILE", FILE the raw BGRx picture in
                                 DIR, shared with the grab before when nothing changed.
                                 Ends on SIGTERM.
  x_window.py background RRGGBB  paints the screen's background one colour, for the
                                 server and for a compositing manager (which draws the
                                 root pixmap it finds in _XROOTPMAP_ID)
"""
import ctypes
import sys

xlib = ctypes.CDLL("libX11.so.6")
xext = ctypes.CDLL("libXext.so.6")

Window = ctypes.c_ulong


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort)]


class XConfigureEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("event", Window),
        ("window", Window),
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("border_width", ctypes.c_int),
        ("above", Window),
        ("override_redirect", ctypes.c_int),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xconfigure", XConfigureEvent), ("pad", ctypes.c_long * 24)]


xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XGetImage.restype = ctypes.POINTER(XImage)
xlib.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XGetGeometry.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
xlib.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
xlib.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
xlib.XFree.argtypes = [ctypes.c_void_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XGetSelectionOwner.restype = Window
xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xext.XShapeGetRectangles.restype = ctypes.POINTER(XRectangle)
xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XGrabServer.argtypes = [ctypes.c_void_p]
xlib.XUngrabServer.argtypes = [ctypes.c_void_p]
xlib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
xlib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(Window)]
xlib.XDefaultRootWindow.restype = Window
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
xlib.XSetErrorHandler.argtypes = [ErrorHandler]

ZPixmap = 2
AllPlanes = 0xFFFFFFFF
StructureNotifyMask = 1 << 17
ConfigureNotify = 22
ShapeInput = 2


def open_display():
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    return display


def size_of(display, window):
    root = Window()
    x, y = ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    xlib.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                      ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth))
    return width.value, height.value, depth.value


def print_alpha(window):
    display = open_display()
    width, height, depth = size_of(display, window)
    if depth != 32:
        sys.exit(f"the window has depth {depth}, not 32")
    image = xlib.XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap).contents
    if image.bits_per_pixel != 32 or image.byte_order != 0:
        sys.exit("unexpected image layout")
    data = ctypes.cast(image.data, ctypes.POINTER(ctypes.c_ubyte * (image.bytes_per_line * height))).contents
    rows = [f"{width} {height}"]
    for y in range(height):
        line = data[y * image.bytes_per_line: y * image.bytes_per_line + width * 4]
        rows.append("".join(f"{line[x * 4 + 3]:02x}" for x in range(width)))
    print("\n".join(rows), flush=True)


def frame_of(display, window):
    # The window manager's frame: the ancestor whose parent is the root.
    current = window
    while True:
        root, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        xlib.XQueryTree(display, current, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                        ctypes.byref(count))
        if children:
            xlib.XFree(children)
        if parent.value == root.value or parent.value == 0:
            return current
        current = parent.value


def print_configures(window):
    display = open_display()
    frame = frame_of(display, window)
    xlib.XSelectInput(display, frame, StructureNotifyMask)
    xlib.XSelectInput(display, window, StructureNotifyMask)
    xlib.XFlush(display)
    print("ready", flush=True)
    event = XEvent()
    while True:
        xlib.XNextEvent(display, ctypes.byref(event))
        if event.type != ConfigureNotify:
            continue
        c = event.xconfigure
        if c.window not in (frame, window):
            continue
        which = "frame" if c.window == frame and frame != window else "window"
        print(f"{which} {c.send_event} {c.x} {c.y} {c.width} {c.height}", flush=True)


def print_input_shape(window):
    display = open_display()
    count, ordering = ctypes.c_int(), ctypes.c_int()
    rectangles = xext.XShapeGetRectangles(display, window, ShapeInput, ctypes.byref(count),
                                          ctypes.byref(ordering))
    lines = [f"{r.x} {r.y} {r.width} {r.height}" for r in (rectangles[i] for i in range(count.value))]
    if rectangles:
        xlib.XFree(rectangles)
    print("\n".join(lines), flush=True)


def print_selection_owner(name):
    display = open_display()
    atom = xlib.XInternAtom(display, name.encode(), 0)
    print(xlib.XGetSelectionOwner(display, atom), flush=True)
def opaque_box(alpha, width, height):
    # Rows and columns holding a pixel of alpha 128 or more.
    mark = alpha.translate(bytes(1 if a >= 128 else 0 for a in range(256)))
    top = bottom = left = right = None
    for y in range(height):
        row = mark[y * width:(y + 1) * width]
        first = row.find(1)
        if first < 0:
            continue
        last = row.rfind(1)
        top = y if top is None else top
        bottom = y + 1
        left = first if left is None else min(left, first)
        right = last + 1 if right is None else max(right, last + 1)
    return None if top is None else (left, top, right, bottom)


def print_frames(window, folder):
    import os
    import signal
    import time
    display = open_display()
    failed = []
    handler = ErrorHandler(lambda _display, _event: failed.append(1) or 0)
    xlib.XSetErrorHandler(handler)
    root = xlib.XDefaultRootWindow(display)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    start = time.monotonic()
    previous = None
    count = 0
    while True:
        failed.clear()
        xlib.XGrabServer(display)
        width, height, depth = size_of(display, window)
        x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
        xlib.XTranslateCoordinates(display, window, root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                   ctypes.byref(child))
        image = xlib.XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap) \
            if width and height else None
        xlib.XUngrabServer(display)
        xlib.XSync(display, 0)
        moment = (time.monotonic() - start) * 1000
        if failed or not image:
            if depth == 0:
                return  # the window is gone
            continue
        stride = image.contents.bytes_per_line
        raw = ctypes.string_at(image.contents.data, stride * height)
        xlib.XDestroyImage(image)
        pixels = b"".join(raw[row * stride: row * stride + width * 4] for row in range(height))
        box = opaque_box(pixels[3::4], width, height)
        text = "-" if box is None else " ".join(map(str, box))
        print(f"frame {moment:.1f} {x.value} {y.value} {width} {height} {text}", flush=True)
        if folder and (width, height, pixels) != previous:
            with open(os.path.join(folder, f"{count:05d}-{width}x{height}.bgra"), "wb") as out:
                out.write(pixels)
            count += 1
        previous = (width, height, pixels)


def record_screen(left, top, width, height, folder):
    import os
    import signal
    import time
    display = open_display()
    root = xlib.XDefaultRootWindow(display)
    stopped = []
    signal.signal(signal.SIGTERM, lambda *_: stopped.append(1))
    print("ready", flush=True)
    start = time.monotonic()
    previous = None
    name = None
    index = 0
    while not stopped:
        image = xlib.XGetImage(display, root, left, top, width, height, AllPlanes, ZPixmap)
        moment = (time.monotonic() - start) * 1000
        if image:
            stride = image.contents.bytes_per_line
            raw = ctypes.string_at(image.contents.data, stride * height)
            xlib.XDestroyImage(image)
            if stride != width * 4:
                raw = b"".join(raw[row * stride: row * stride + width * 4] for row in range(height))
            if raw != previous:
                name = f"{index:05d}.bgra"
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(raw)
                previous = raw
            print(f"frame {index} {moment:.1f} {name}", flush=True)
        index += 1
        # The next grab on the 30-per-second grid; a late grab skips the slots it missed.
        due = start + index / 30
        now = time.monotonic()
        if due < now:
            index = int((now - start) * 30) + 1
            due = start + index / 30
        time.sleep(max(0.0, due - time.monotonic()))


def paint_background(colour):
    display = open_display()
    root = xlib.XDefaultRootWindow(display)
    screen = xlib.XDefaultScreen(display)
    depth = xlib.XDefaultDepth(display, screen)
    pixmap = xlib.XCreatePixmap(display, root, 1, 1, depth)
    gc = xlib.XCreateGC(display, pixmap, 0, None)
    xlib.XSetForeground(display, gc, int(colour, 16))
    xlib.XFillRectangle(display, pixmap, gc, 0, 0, 1, 1)
    xlib.XFreeGC(display, gc)
    xlib.XSetWindowBackgroundPixmap(display, root, pixmap)
    xlib.XClearWindow(display, root)
    for atom_name in (b"_XROOTPMAP_ID", b"_XSETROOT_ID"):
        atom = xlib.XInternAtom(display, atom_name, 0)
        pixmap_atom = xlib.XInternAtom(display, b"PIXMAP", 0)
        value = ctypes.c_ulong(pixmap)
        xlib.XChangeProperty(display, root, atom, pixmap_atom, 32, 0, ctypes.byref(value), 1)
    # The pixmap outlives this connection, as the root's background.
    xlib.XSetCloseDownMode(display, 1)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "owner":
        print_selection_owner(sys.argv[2])
        sys.exit(0)
    if command == "record":
        record_screen(*map(int, sys.argv[2:6]), sys.argv[6])
        sys.exit(0)
    if command == "background":
        xlib.XDefaultScreen.argtypes = [ctypes.c_void_p]
        xlib.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCreatePixmap.restype = ctypes.c_ulong
        xlib.XCreatePixmap.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
        xlib.XCreateGC.restype = ctypes.c_void_p
        xlib.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
        xlib.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
        xlib.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 2
        xlib.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        xlib.XSetWindowBackgroundPixmap.argtypes = [ctypes.c_void_p, Window, ctypes.c_ulong]
        xlib.XClearWindow.argtypes = [ctypes.c_void_p, Window]
        xlib.XChangeProperty.argtypes = [ctypes.c_void_p, Window, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        xlib.XSetCloseDownMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        paint_background(sys.argv[2])
        sys.exit(0)
    target = int(sys.argv[2], 0)
    if command == "alpha":
        print_alpha(target)
    elif command == "configures":
        print_configures(target)
    elif command == "input":
        print_input_shape(target)
    elif command == "frames":
        print_frames(target, sys.argv[3] if len(sys.argv) > 3 else None)
    else:
        sys.exit(f"unknown command {command}")

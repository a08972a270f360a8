#!/usr/bin/python3
"""A plain window across the top of the screen that prints every button press
it receives ("press BUTTON X Y", desktop coordinates), to see what reaches the
window beneath the capsule."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="click-target")
window.set_decorated(False)
window.move(0, 0)
window.set_default_size(int(sys.argv[1]) if len(sys.argv) > 1 else 1920, 300)
window.add_events(0x100 | 0x200)  # button press and release masks


def on_press(_widget, event):
    print(f"press {event.button} {int(event.x_root)} {int(event.y_root)}", flush=True)
    return True


window.connect("button-press-event", on_press)
window.connect("destroy", Gtk.main_quit)
window.show_all()
print("ready", flush=True)
Gtk.main()

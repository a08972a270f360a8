#!/usr/bin/python3
"""A small MPRIS player for tests: owns org.mpris.MediaPlayer2.fakeplayer on the
session bus, reports one playing track and prints every control call it gets.

  fake_player.py TITLE ARTIST LENGTH_MS [COVER_FILE]
"""
import sys
import time

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/><method name="Previous"/><method name="PlayPause"/>
    <method name="Play"/><method name="Pause"/>
    <method name="SetPosition"><arg type="o" direction="in"/><arg type="x" direction="in"/></method>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2">
    <property name="Identity" type="s" access="read"/>
  </interface>
</node>
"""

title, artist, length_ms = sys.argv[1], sys.argv[2], int(sys.argv[3])
cover = sys.argv[4] if len(sys.argv) > 4 else None
state = {"status": "Playing", "started": time.monotonic()}


def metadata():
    entries = {
        "mpris:trackid": GLib.Variant("o", "/org/mpris/MediaPlayer2/Track/1"),
        "xesam:title": GLib.Variant("s", title),
        "xesam:artist": GLib.Variant("as", [artist]),
        "mpris:length": GLib.Variant("x", length_ms * 1000),
    }
    if cover:
        entries["mpris:artUrl"] = GLib.Variant("s", "file://" + cover)
    return entries


def on_call(connection, sender, path, interface, method, params, invocation):
    print(f"call {method} {params.unpack() if params else ''}", flush=True)
    if method == "PlayPause":
        state["status"] = "Paused" if state["status"] == "Playing" else "Playing"
    invocation.return_value(None)


def on_get(connection, sender, path, interface, prop):
    if prop == "PlaybackStatus":
        return GLib.Variant("s", state["status"])
    if prop == "Metadata":
        return GLib.Variant("a{sv}", metadata())
    if prop == "Position":
        return GLib.Variant("x", int((time.monotonic() - state["started"]) * 1_000_000))
    return GLib.Variant("s", "Fake Player")


node = Gio.DBusNodeInfo.new_for_xml(XML)


def on_bus(connection, name):
    for interface in node.interfaces:
        connection.register_object("/org/mpris/MediaPlayer2", interface, on_call, on_get, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.mpris.MediaPlayer2.fakeplayer", Gio.BusNameOwnerFlags.NONE,
                 on_bus, lambda *a: print("ready", flush=True), lambda *a: sys.exit(1))
GLib.MainLoop().run()

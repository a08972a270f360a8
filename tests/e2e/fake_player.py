#!/usr/bin/python3
"""A small MPRIS player for tests: owns org.mpris.MediaPlayer2.fakeplayer on the
session bus, reports one playing track and prints every control call it gets.

  fake_player.py TITLE ARTIST LENGTH_MS [COVER_FILE]

Lines of JSON on standard input change what it plays, each announced with
PropertiesChanged as players do:
  {"title": T, "artist": A}         another track; the cover named stays unless "cover" is given
  {"cover": PATH or null}           another cover (or none) for the track
  {"status": "Paused"}              another play state
  {"after_ms": N, ...}              the change N ms later, by the player's own clock
  {"flood": [PATH, ...], "per_second": N, "seconds": S, "final": PATH}
                                    the covers in turn, N a second for S seconds, then the final one
Each change to the track is printed once announced: "named MS CHANGE", MS being the wall
clock in milliseconds.
"""
import json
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
PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"

state = {
    "title": sys.argv[1],
    "artist": sys.argv[2],
    "length_ms": int(sys.argv[3]),
    "cover": sys.argv[4] if len(sys.argv) > 4 else None,
    "status": "Playing",
    "started": time.monotonic(),
    "track": 1,
}
bus = {"connection": None}


def metadata():
    entries = {
        "mpris:trackid": GLib.Variant("o", f"/org/mpris/MediaPlayer2/Track/{state['track']}"),
        "xesam:title": GLib.Variant("s", state["title"]),
        "xesam:artist": GLib.Variant("as", [state["artist"]]),
        "mpris:length": GLib.Variant("x", state["length_ms"] * 1000),
    }
    if state["cover"]:
        entries["mpris:artUrl"] = GLib.Variant("s", "file://" + state["cover"])
    return entries


def announce(changed):
    if bus["connection"] is not None:
        bus["connection"].emit_signal(
            None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            GLib.Variant("(sa{sv}as)", (PLAYER, changed, [])))


def set_status(status):
    state["status"] = status
    announce({"PlaybackStatus": GLib.Variant("s", status)})


def apply(change):
    if "title" in change:
        state["title"] = change["title"]
        state["artist"] = change.get("artist", state["artist"])
        state["track"] += 1
        state["started"] = time.monotonic()
    if "cover" in change:
        state["cover"] = change["cover"]
    if "title" in change or "cover" in change:
        announce({"Metadata": GLib.Variant("a{sv}", metadata())})
        print(f"named {int(time.time() * 1000)} {json.dumps(change)}", flush=True)
    if "status" in change:
        set_status(change["status"])


def flood(change):
    covers, final = change["flood"], change["final"]
    count = int(change["per_second"] * change["seconds"])
    sent = {"n": 0}

    def next_cover():
        if sent["n"] >= count:
            apply({"cover": final})
            print("flood done", flush=True)
            return False
        apply({"cover": covers[sent["n"] % len(covers)]})
        sent["n"] += 1
        return True

    GLib.timeout_add(max(1, int(1000 / change["per_second"])), next_cover)


def handle(change):
    if "flood" in change:
        flood(change)
    else:
        apply(change)


def on_input(channel, condition):
    line = channel.readline()
    if not line:
        return False  # standard input closed: the player plays on as it is
    change = json.loads(line)
    delay = change.pop("after_ms", 0)
    if delay:
        GLib.timeout_add(delay, lambda: handle(change) and False)
    else:
        handle(change)
    return True


def on_call(connection, sender, path, interface, method, params, invocation):
    print(f"call {method} {params.unpack() if params else ''}", flush=True)
    invocation.return_value(None)
    if method == "PlayPause":
        set_status("Paused" if state["status"] == "Playing" else "Playing")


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
    bus["connection"] = connection
    for interface in node.interfaces:
        connection.register_object(PATH, interface, on_call, on_get, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.mpris.MediaPlayer2.fakeplayer", Gio.BusNameOwnerFlags.NONE,
                 on_bus, lambda *a: print("ready", flush=True), lambda *a: sys.exit(1))
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
GLib.MainLoop().run()

#!/usr/bin/python3
"""A minimal tray host for tests: owns org.kde.StatusNotifierWatcher on the
session bus, so the program's tray icon appears, and clicks its menu items.

  tray_host.py serve FILE      run the watcher; each registered item is appended to FILE
  tray_host.py click FILE LABEL  send "clicked" to the menu item with that label
  tray_host.py labels FILE     print the menu's item labels, one a line
"""
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""


def serve(record_file):
    items = []
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An item may register with its object path; the sender names its bus.
            bus_name, object_path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            items.append(f"{bus_name} {object_path}")
            with open(record_file, "a", encoding="utf-8") as out:
                out.write(f"{bus_name} {object_path}\n")
        invocation.return_value(None)

    def on_get(connection, sender, path, interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def on_bus(connection, name):
        connection.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                     on_bus, lambda *a: open(record_file, "a").close(), lambda *a: sys.exit(1))
    GLib.MainLoop().run()


def menu_of(record_file):
    with open(record_file, encoding="utf-8") as source:
        bus_name, item_path = source.read().split("\n")[0].split(" ")
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    menu = bus.call_sync(bus_name, item_path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                         None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    layout = bus.call_sync(bus_name, menu, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None).unpack()
    entries = []
    for child in layout[1][2]:
        item_id, props, _ = child
        if "label" in props:
            entries.append((item_id, props["label"]))
    return bus, bus_name, menu, entries


def main():
    mode, record_file = sys.argv[1], sys.argv[2]
    if mode == "serve":
        serve(record_file)
    elif mode == "labels":
        for _, label in menu_of(record_file)[3]:
            print(label)
    elif mode == "click":
        bus, bus_name, menu, entries = menu_of(record_file)
        target = [item_id for item_id, label in entries if label == sys.argv[3]]
        if not target:
            sys.exit(f"no menu item {sys.argv[3]!r}")
        try:
            bus.call_sync(bus_name, menu, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (target[0], "clicked", GLib.Variant("i", 0), 0)),
                          None, Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error as error:
            # An item that ends the program may take it away before it answers.
            if "NoReply" not in error.message:
                raise


if __name__ == "__main__":
    main()

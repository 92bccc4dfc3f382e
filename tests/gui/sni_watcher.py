#!/usr/bin/python3
"""A minimal StatusNotifier host for the smoke tests.

Owns org.kde.StatusNotifierWatcher on the session bus (the tests' private
one), reports a host as registered and writes the bus name of each item
that registers, one a line, to the file given as the first argument. A
test then calls the item's Activate and ContextMenu as a panel would
(dbus-send). Runs until it is terminated.

Debian's python3-gi: run it with /usr/bin/python3.
"""

import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

PATH = "/StatusNotifierWatcher"
NAME = "org.kde.StatusNotifierWatcher"


def main():
    out_path = sys.argv[1]
    items = []
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An item may name its object path instead of its bus name.
            if service.startswith("/"):
                service = sender
            items.append(service)
            with open(out_path, "a") as f:
                f.write(service + "\n")
            conn.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def on_get(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_bus(conn, name):
        conn.register_object(PATH, info, on_call, on_get, None)

    def on_lost(conn, name):
        sys.stderr.write("sni_watcher: could not own " + NAME + "\n")
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda conn, name: open(out_path, "a").close(), on_lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: loop.quit() or False)
    loop.run()


if __name__ == "__main__":
    main()

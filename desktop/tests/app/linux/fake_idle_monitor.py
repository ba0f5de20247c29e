#!/usr/bin/python3
"""A compositor's idle monitor on the session bus, as GNOME's Mutter offers it:
org.gnome.Mutter.IdleMonitor at /org/gnome/Mutter/IdleMonitor/Core, whose GetIdletime answers
the milliseconds since the last input. Answers IDLE_MS until it is ended.

  fake_idle_monitor.py IDLE_MS
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.gnome.Mutter.IdleMonitor">
    <method name="GetIdletime"><arg type="t" direction="out"/></method>
  </interface>
</node>
"""


def main(idle_ms):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]

    def on_call(_conn, _sender, _path, _iface, method, _params, invocation):
        if method == "GetIdletime":
            invocation.return_value(GLib.Variant("(t)", (idle_ms,)))

    def on_bus(conn, _name):
        conn.register_object("/org/gnome/Mutter/IdleMonitor/Core", info, on_call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.gnome.Mutter.IdleMonitor",
                     Gio.BusNameOwnerFlags.NONE, on_bus, None, None)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main(int(sys.argv[1]))

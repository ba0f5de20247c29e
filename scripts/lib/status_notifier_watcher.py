#!/usr/bin/python3
"""The session bus's StatusNotifierWatcher, as a desktop panel runs one, and a host's look at it.

  status_notifier_watcher.py run     owns org.kde.StatusNotifierWatcher until SIGTERM
  status_notifier_watcher.py items   for each registered item: its owner's process id and its
                                     Id property, read from the item itself, one a line

The watcher keeps to the StatusNotifierItem interface as documented: an item registers by its
bus name, or (the form KDE's watcher also takes) by an object path on the caller's own
connection; anything else is refused with InvalidArgs. An item whose connection leaves the bus
is dropped and StatusNotifierItemUnregistered is sent; hosts are tracked the same way.
"""
import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
# Where an item registered by its bus name alone publishes itself.
DEFAULT_ITEM_PATH = "/StatusNotifierItem"
PROTOCOL_VERSION = 0
INTERFACE_XML = f"""
<node>
  <interface name="{NAME}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>"""


class Watcher:
    def __init__(self, bus):
        self.bus = bus
        self.items = {}  # entry -> name watch id
        self.hosts = {}  # bus name -> name watch id
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML).interfaces[0]
        bus.register_object(PATH, info, self.on_call, self.on_get_property, None)

    def emit(self, signal_name, args=None):
        self.bus.emit_signal(None, PATH, NAME, signal_name, args)

    def has_owner(self, name):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner",
                                   GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                   Gio.DBusCallFlags.NONE, -1, None)
        return reply.unpack()[0]

    def owned_name(self, service):
        """The bus name SERVICE names, when it is one that has an owner."""
        if Gio.dbus_is_name(service) and self.has_owner(service):
            return service
        return None

    def watch(self, name, on_vanished):
        return Gio.bus_watch_name_on_connection(self.bus, name, Gio.BusNameWatcherFlags.NONE,
                                                None, lambda _bus, _name: on_vanished())

    def register_item(self, sender, service):
        if Gio.dbus_is_name(service):
            name, entry = self.owned_name(service), service
        elif GLib.Variant.is_object_path(service):
            name, entry = sender, sender + service
        else:
            name = None
        if name is None:
            return f"not a bus name with an owner nor an object path: {service!r}"
        if entry not in self.items:
            self.items[entry] = self.watch(name, lambda: self.drop_item(entry))
            self.emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (entry,)))
        return None

    def drop_item(self, entry):
        Gio.bus_unwatch_name(self.items.pop(entry))
        self.emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (entry,)))

    def register_host(self, service):
        name = self.owned_name(service)
        if name is None:
            return f"not a bus name with an owner: {service!r}"
        if name not in self.hosts:
            self.hosts[name] = self.watch(name, lambda: self.drop_host(name))
            self.emit("StatusNotifierHostRegistered")
        return None

    def drop_host(self, name):
        Gio.bus_unwatch_name(self.hosts.pop(name))
        self.emit("StatusNotifierHostUnregistered")

    def on_call(self, _bus, sender, _path, _interface, method, params, invocation):
        (service,) = params.unpack()
        if method == "RegisterStatusNotifierItem":
            refusal = self.register_item(sender, service)
        else:
            refusal = self.register_host(service)
        if refusal:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs", refusal)
        else:
            invocation.return_value(None)

    def on_get_property(self, _bus, _sender, _path, _interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", list(self.items))
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", bool(self.hosts))
        return GLib.Variant("i", PROTOCOL_VERSION)


def run():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()
    watcher = Watcher(bus)  # serves for as long as it is referenced
    lost = []

    def on_lost(_bus, _name):
        lost.append(True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, None, on_lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    del watcher
    return 1 if lost else 0


def call(bus, name, path, interface, method, args, reply_type):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply_type),
                         Gio.DBusCallFlags.NONE, -1, None).unpack()


def get_property(bus, name, path, interface, prop):
    return call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (interface, prop)), "(v)")[0]


def items():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for entry in get_property(bus, NAME, PATH, NAME, "RegisteredStatusNotifierItems"):
        name, slash, path = entry.partition("/")
        path = slash + path if slash else DEFAULT_ITEM_PATH
        pid = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
        print(pid, get_property(bus, name, path, ITEM_INTERFACE, "Id"))
    return 0


if __name__ == "__main__":
    COMMANDS = {"run": run, "items": items}
    if sys.argv[1:] and sys.argv[1] in COMMANDS:
        sys.exit(COMMANDS[sys.argv[1]]())
    print(__doc__, file=sys.stderr)
    sys.exit(2)

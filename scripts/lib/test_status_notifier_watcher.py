#!/usr/bin/python3
"""Checks status_notifier_watcher.py against the StatusNotifierWatcher interface as documented:
its properties, the registrations it takes and refuses, its signals, and that it forgets items
and hosts whose connections leave the bus. Run inside dbus-run-session."""
import os
import subprocess
import sys

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from status_notifier_watcher import NAME, PATH  # noqa: E402

WATCHER = [sys.executable, os.path.join(os.path.dirname(__file__), "status_notifier_watcher.py")]
INVALID_ARGS = "org.freedesktop.DBus.Error.InvalidArgs"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def connect():
    address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
             Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def spin_until(condition):
    # The test's own time limit bounds a wait that never ends.
    while not condition():
        GLib.MainContext.default().iteration(True)


def watcher_call(bus, method, service):
    """None when the watcher took the call, else the D-Bus error's name."""
    try:
        bus.call_sync(NAME, PATH, NAME, method, GLib.Variant("(s)", (service,)), None,
                      Gio.DBusCallFlags.NONE, -1, None)
        return None
    except GLib.Error as error:
        return Gio.DBusError.get_remote_error(error)


def properties(bus):
    reply = bus.call_sync(NAME, PATH, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (NAME,)), GLib.VariantType("(a{sv})"),
                          Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]


def own_name(bus, name):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                          Gio.DBusCallFlags.NONE, -1, None)
    check(reply.unpack()[0] == 1, f"couldn't own {name}")


def main():
    watcher = subprocess.Popen(WATCHER + ["run"])
    observer = connect()
    signals = []
    observer.signal_subscribe(NAME, NAME, None, PATH, None, Gio.DBusSignalFlags.NONE,
                              lambda *args: signals.append((args[4], args[5].unpack())))
    appeared = []
    Gio.bus_watch_name_on_connection(observer, NAME, Gio.BusNameWatcherFlags.NONE,
                                     lambda *_: appeared.append(True), None)
    spin_until(lambda: appeared)
    check(properties(observer) == {"RegisteredStatusNotifierItems": [],
                                   "IsStatusNotifierHostRegistered": False, "ProtocolVersion": 0},
          "the properties of a watcher nobody registered with")

    app = connect()
    unique = app.get_unique_name()
    own_name(app, "org.example.StatusNotifierItem-1-1")
    own_name(app, "org.example.StatusNotifierHost-1")
    cases = [  # method, service, refused?, entry it registers
        ("RegisterStatusNotifierItem", "not a name", True, None),
        ("RegisterStatusNotifierItem", "org.example.Nobody", True, None),
        ("RegisterStatusNotifierItem", "", True, None),
        ("RegisterStatusNotifierItem", "/org/example/Item", False, unique + "/org/example/Item"),
        ("RegisterStatusNotifierItem", "org.example.StatusNotifierItem-1-1", False,
         "org.example.StatusNotifierItem-1-1"),
        ("RegisterStatusNotifierItem", "/org/example/Item", False, None),  # already registered
        ("RegisterStatusNotifierHost", "/org/example/Host", True, None),
        ("RegisterStatusNotifierHost", "org.example.Nobody", True, None),
        ("RegisterStatusNotifierHost", "org.example.StatusNotifierHost-1", False, None),
    ]
    for method, service, refused, _ in cases:
        error = watcher_call(app, method, service)
        check(error == (INVALID_ARGS if refused else None), f"{method}({service!r}) answered {error}")
    entries = [entry for _, _, _, entry in cases if entry]
    expected = [("StatusNotifierItemRegistered", (e,)) for e in entries]
    expected.append(("StatusNotifierHostRegistered", ()))
    spin_until(lambda: len(signals) >= len(expected))
    check(signals == expected, f"signals on registering: {signals}")
    props = properties(observer)
    check(props["RegisteredStatusNotifierItems"] == entries, f"items listed: {props}")
    check(props["IsStatusNotifierHostRegistered"], "no host registered after a host registered")

    # The items and the host go with the connection that published them.
    signals.clear()
    app.close_sync(None)
    spin_until(lambda: len(signals) >= len(entries) + 1)
    check(sorted(signals) == sorted(
        [("StatusNotifierItemUnregistered", (e,)) for e in entries] +
        [("StatusNotifierHostUnregistered", ())]), f"signals on leaving: {signals}")
    props = properties(observer)
    check(props["RegisteredStatusNotifierItems"] == [] and
          not props["IsStatusNotifierHostRegistered"], f"after leaving: {props}")

    watcher.terminate()
    check(watcher.wait() == 0, "the watcher did not end with 0 on SIGTERM")
    print(f"{len(failures)} failed" if failures else "status notifier watcher: passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Writes down what a screen reader speaks without the user moving to it: every notification that
appears (object:state-changed:showing on an object whose role is notification), as its name.

Usage: announcements.py BUS_ADDRESS OUTPUT_FILE

Registers for the event with the accessibility registry, the way a screen reader does, so that
applications start sending it. Appends one line per announcement to OUTPUT_FILE, flushed at once,
and runs until it is stopped.
"""

import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

ACCESSIBLE = "org.a11y.atspi.Accessible"
CALL_TIMEOUT = 2.0


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    address, output_path = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    output = open(output_path, "a", encoding="utf-8")

    def on_state_changed(kind, detail1, _detail2, _data, *_rest, sender=None, path=None):
        if str(kind) != "showing" or int(detail1) != 1:
            return
        try:
            node = bus.get_object(sender, path, introspect=False)
            role = str(node.GetRoleName(dbus_interface=ACCESSIBLE, timeout=CALL_TIMEOUT))
            if role != "notification":
                return
            name = node.Get(ACCESSIBLE, "Name", dbus_interface=dbus.PROPERTIES_IFACE, timeout=CALL_TIMEOUT)
        except dbus.DBusException:
            return  # gone before it could be read
        output.write(str(name).replace("\n", " ") + "\n")
        output.flush()

    bus.add_signal_receiver(on_state_changed, signal_name="StateChanged", dbus_interface="org.a11y.atspi.Event.Object",
                            sender_keyword="sender", path_keyword="path")
    registry = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", introspect=False)
    registry.RegisterEvent("Object:StateChanged:Showing", dbus.Array([], signature="s"), "",
                           dbus_interface="org.a11y.atspi.Registry", timeout=CALL_TIMEOUT)
    print("listening", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except dbus.DBusException as error:
        print(f"announcements.py: {error.get_dbus_name()}: {error.get_dbus_message()}", file=sys.stderr)
        sys.exit(4)

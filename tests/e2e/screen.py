#!/usr/bin/python3
"""Reads what an application shows, the way a screen reader does (AT-SPI over D-Bus).

Usage: screen.py BUS_ADDRESS APPLICATION_NAME

Prints one line per widget of the application's windows, in tree order:
    role <TAB> showing <TAB> enabled <TAB> x,y,width,height <TAB> name <TAB> focused
showing, enabled and focused are 1 or 0; the rectangle is in screen coordinates.
Exits 3 when the application is not (yet) on the accessibility bus.
"""

import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
ROOT = "/org/a11y/atspi/accessible/root"
STATE_ENABLED = 8
STATE_FOCUSED = 12
STATE_SHOWING = 30
CALL_TIMEOUT = 2.0


def state_bit(states, bit):
    return (int(states[bit // 32]) >> (bit % 32)) & 1


def walk(bus, name, path, out):
    node = bus.get_object(name, path, introspect=False)
    role = str(node.GetRoleName(dbus_interface=ACCESSIBLE, timeout=CALL_TIMEOUT))
    label = node.Get(ACCESSIBLE, "Name", dbus_interface=dbus.PROPERTIES_IFACE, timeout=CALL_TIMEOUT)
    states = node.GetState(dbus_interface=ACCESSIBLE, timeout=CALL_TIMEOUT)
    try:
        x, y, width, height = node.GetExtents(dbus.UInt32(0), dbus_interface=COMPONENT, timeout=CALL_TIMEOUT)
    except dbus.DBusException:
        x = y = width = height = -1
    text = str(label).replace("\t", " ").replace("\n", " ")
    out.append(f"{role}\t{state_bit(states, STATE_SHOWING)}\t{state_bit(states, STATE_ENABLED)}\t"
               f"{x},{y},{width},{height}\t{text}\t{state_bit(states, STATE_FOCUSED)}")
    for child_name, child_path in node.GetChildren(dbus_interface=ACCESSIBLE, timeout=CALL_TIMEOUT):
        walk(bus, str(child_name), str(child_path), out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    address, application = sys.argv[1], sys.argv[2]
    bus = dbus.bus.BusConnection(address)
    registry = bus.get_object("org.a11y.atspi.Registry", ROOT, introspect=False)
    for app_name, app_path in registry.GetChildren(dbus_interface=ACCESSIBLE, timeout=CALL_TIMEOUT):
        app = bus.get_object(str(app_name), str(app_path), introspect=False)
        try:
            name = app.Get(ACCESSIBLE, "Name", dbus_interface=dbus.PROPERTIES_IFACE, timeout=CALL_TIMEOUT)
        except dbus.DBusException:
            continue  # an application that is going away
        if str(name) != application:
            continue
        out = []
        for child_name, child_path in app.GetChildren(dbus_interface=ACCESSIBLE, timeout=CALL_TIMEOUT):
            walk(bus, str(child_name), str(child_path), out)
        print("\n".join(out))
        return 0
    return 3


if __name__ == "__main__":
    try:
        sys.exit(main())
    except dbus.DBusException as error:
        print(f"screen.py: {error.get_dbus_name()}: {error.get_dbus_message()}", file=sys.stderr)
        sys.exit(4)

#!/usr/bin/python3
"""Drives the mocked BlueZ (bluez_printers.py) on the bus that DBUS_SYSTEM_BUS_ADDRESS names,
under the name BLUEZ_MOCK_NAME (org.bluez unless set: a mock not yet holding it).

  wait                                   until the name is on the bus (at most 10 s)
  template PATH                          loads the template into a mock started without one
  take-name                              the mock claims org.bluez for what it has exported
  adapter NAME                           adds an adapter, as hci0
  powered NAME 0|1                       switches it off or on
  printer ADAPTER ADDRESS RSSI NAME SERVICE CHARACTERISTIC [FLAG...]
  phone ADAPTER ADDRESS RSSI
  nameless ADAPTER ADDRESS RSSI ALIAS     a device that advertises no name, with the owner's alias
  drop ADAPTER ADDRESS WRITES            the printer vanishes after that many more writes
  slow ADAPTER ADDRESS CONNECT WRITE     its Connect and each write answer after so many seconds
  remove-adapter NAME                    the adapter and its devices go
  writes                                 one line per WriteValue: address, type, bytes in hex
  clear                                  forgets the writes so far
"""
import os
import sys
import time

import dbus

MOCK = 'org.bluez.Mock'
NAME = os.environ.get('BLUEZ_MOCK_NAME', 'org.bluez')


def bluez(interface=MOCK):
    return dbus.Interface(dbus.SystemBus().get_object(NAME, '/'), interface)


def main(command, *args):
    if command == 'wait':
        for _ in range(200):
            try:
                if dbus.SystemBus().name_has_owner(NAME):
                    return
            except dbus.exceptions.DBusException:
                pass
            time.sleep(0.05)
        sys.exit(NAME + ' did not appear on the bus')
    elif command == 'template':
        bluez('org.freedesktop.DBus.Mock').AddTemplate(args[0], dbus.Dictionary({}, signature='sv'))
    elif command == 'take-name':
        bluez().TakeName()
    elif command == 'adapter':
        bluez().AddAdapter(args[0], 'kelpo test')
    elif command == 'powered':
        bluez().SetPowered(args[0], args[1] == '1')
    elif command == 'printer':
        adapter, address, rssi, name, service, characteristic, *flags = args
        bluez().AddPrinter(adapter, address, dbus.Int16(int(rssi)), name, service,
                           characteristic, dbus.Array(flags, signature='s'))
    elif command == 'phone':
        bluez().AddPhone(args[0], args[1], dbus.Int16(int(args[2])))
    elif command == 'nameless':
        bluez().AddNameless(args[0], args[1], dbus.Int16(int(args[2])), args[3])
    elif command == 'drop':
        bluez().DropAfterWrites(args[0], args[1], int(args[2]))
    elif command == 'slow':
        bluez().Slow(args[0], args[1], float(args[2]), float(args[3]))
    elif command == 'remove-adapter':
        bluez().RemoveAdapterWithDevices(args[0])
    elif command == 'writes':
        for address, data, kind in bluez().Writes():
            print(address, kind, data)
    elif command == 'clear':
        bluez().ClearWrites()
    else:
        sys.exit('unknown command ' + command)


if __name__ == '__main__':
    main(*sys.argv[1:])

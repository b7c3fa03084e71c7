"""A python-dbusmock template: BlueZ with Bluetooth LE receipt printers, for a test's own bus.

On top of dbusmock's bluez5 template (adapters and devices), `AddPrinter` adds a device with one
GATT service and one characteristic. Connecting it announces the GATT objects and then
ServicesResolved, as BlueZ does; every WriteValue is recorded with its bytes and its type, and
`Writes` answers them. An adapter hears its devices again on each StartDiscovery (their RSSI is
announced anew), so a client that forgot what it heard can find them by scanning.
`DropAfterWrites` makes a printer vanish mid-job: after that many more writes it disconnects,
its objects go and the write fails, as with a printer switched off while printing. `Slow` makes
its Connect and WriteValue answer only after a while (the whole mock waits meanwhile).
Started under a name of its own, the mock takes `org.bluez` only at `TakeName`, once its objects
are exported, as a restarted bluetoothd appears on the bus with everything already in place.
"""
import time

import dbus
import dbus.service

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5
from dbusmock.templates.bluez5 import *  # noqa: F401,F403  the template's methods and names

GATT_SERVICE_IFACE = 'org.bluez.GattService1'
GATT_CHARACTERISTIC_IFACE = 'org.bluez.GattCharacteristic1'
PROPERTIES_IFACE = 'org.freedesktop.DBus.Properties'


def load(mock, parameters):
    bluez5.load(mock, parameters)
    mock.writes = []  # (address, hex bytes, type) of every WriteValue, in order


def _manager():
    return mockobject.objects['/']


def _changed(obj, interface, properties):
    for name, value in properties.items():
        obj.props[interface][name] = value
    obj.EmitSignal(PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                   [interface, {k: v for k, v in properties.items()}, []])


def _start_discovery(adapter):
    bluez5.StartDiscovery(adapter)
    for path, obj in list(mockobject.objects.items()):
        if path.startswith(adapter.path + '/dev_') and DEVICE_IFACE in obj.props:
            rssi = obj.props[DEVICE_IFACE]['RSSI']
            _changed(obj, DEVICE_IFACE, {'RSSI': dbus.Int16(rssi, variant_level=1)})


def _remove(path, interfaces):
    if path in mockobject.objects:
        mockobject.objects[path].remove_from_connection()
        del mockobject.objects[path]
        _manager().EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                              [dbus.ObjectPath(path), interfaces])


def _gatt_paths(device):
    service = device.path + '/service000a'
    return service, service + '/char000b'


def _remove_gatt(device):
    service, characteristic = _gatt_paths(device)
    _remove(characteristic, [GATT_CHARACTERISTIC_IFACE])
    _remove(service, [GATT_SERVICE_IFACE])


def _vanish(device):
    _changed(device, DEVICE_IFACE, {'Connected': dbus.Boolean(False, variant_level=1),
                                    'ServicesResolved': dbus.Boolean(False, variant_level=1)})
    _remove_gatt(device)
    _remove(device.path, [DEVICE_IFACE])


def _write_value(characteristic, value, options):
    device = mockobject.objects.get(characteristic.device_path)
    if device is None or not device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.Failed')
    time.sleep(device.write_delay)
    if device.drop_after is not None:
        if device.drop_after == 0:
            _vanish(device)
            raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.Failed')
        device.drop_after -= 1
    _manager().writes.append((device.props[DEVICE_IFACE]['Address'], bytes(value).hex(),
                              str(options.get('type', 'request'))))


def _connect(device):
    time.sleep(device.connect_delay)
    if device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Already Connected',
                                            name='org.bluez.Error.AlreadyConnected')
    _changed(device, DEVICE_IFACE, {'Connected': dbus.Boolean(True, variant_level=1)})
    service, characteristic = _gatt_paths(device)
    manager = _manager()
    service_props = {
        'UUID': dbus.String(device.printer['service'], variant_level=1),
        'Device': dbus.ObjectPath(device.path, variant_level=1),
        'Primary': dbus.Boolean(True, variant_level=1),
    }
    manager.AddObject(service, GATT_SERVICE_IFACE, service_props, [])
    manager.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                       [dbus.ObjectPath(service), {GATT_SERVICE_IFACE: service_props}])
    char_props = {
        'UUID': dbus.String(device.printer['characteristic'], variant_level=1),
        'Service': dbus.ObjectPath(service, variant_level=1),
        'Flags': dbus.Array(device.printer['flags'], signature='s', variant_level=1),
    }
    manager.AddObject(characteristic, GATT_CHARACTERISTIC_IFACE, char_props,
                      [('WriteValue', 'aya{sv}', '', _write_value)])
    mockobject.objects[characteristic].device_path = device.path
    manager.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                       [dbus.ObjectPath(characteristic), {GATT_CHARACTERISTIC_IFACE: char_props}])
    _changed(device, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True, variant_level=1)})


def _disconnect(device):
    if not device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Not Connected', name='org.bluez.Error.NotConnected')
    _changed(device, DEVICE_IFACE, {'Connected': dbus.Boolean(False, variant_level=1),
                                    'ServicesResolved': dbus.Boolean(False, variant_level=1)})
    _remove_gatt(device)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssnsssas', out_signature='s')
def AddPrinter(self, adapter_name, address, rssi, name, service, characteristic, flags):
    '''A Bluetooth LE device heard at `rssi` dBm advertising `service`, whose `characteristic`
    has the GATT `flags` given ("write", "write-without-response", "read", ...).'''
    path = bluez5.AddDevice(self, adapter_name, address, name)
    device = mockobject.objects[path]
    device.printer = {'service': service, 'characteristic': characteristic, 'flags': list(flags)}
    device.drop_after = None
    device.connect_delay = 0
    device.write_delay = 0
    device.AddMethods(DEVICE_IFACE, [('Connect', '', '', _connect),
                                     ('Disconnect', '', '', _disconnect)])
    _changed(device, DEVICE_IFACE, {
        'RSSI': dbus.Int16(rssi, variant_level=1),
        'UUIDs': dbus.Array([service], signature='s', variant_level=1),
    })
    adapter = mockobject.objects['/org/bluez/' + adapter_name]
    adapter.AddMethod(ADAPTER_IFACE, 'StartDiscovery', '', '', _start_discovery)
    return path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssn', out_signature='s')
def AddPhone(self, adapter_name, address, rssi):
    '''A device heard at `rssi` dBm that is no printer.'''
    path = bluez5.AddDevice(self, adapter_name, address, 'Pixel 7')
    _changed(mockobject.objects[path], DEVICE_IFACE, {'RSSI': dbus.Int16(rssi, variant_level=1)})
    return path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssns', out_signature='s')
def AddNameless(self, adapter_name, address, rssi, alias):
    '''A device heard at `rssi` dBm that advertises no name, which the computer's owner called
    `alias`.'''
    path = bluez5.AddDevice(self, adapter_name, address, alias)
    device = mockobject.objects[path]
    device.props[DEVICE_IFACE].pop('Name', None)
    _changed(device, DEVICE_IFACE, {'RSSI': dbus.Int16(rssi, variant_level=1)})
    return path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='')
def TakeName(self):
    '''Claims org.bluez for the objects already exported: no InterfacesAdded follows, so only a
    client that reloads when the name's owner changes finds them.'''
    # Kept on the mock: the name is released when the BusName is collected.
    self.bluez_name = dbus.service.BusName('org.bluez', self.bus_name.get_bus(), do_not_queue=True)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sb', out_signature='')
def SetPowered(self, adapter_name, powered):
    _changed(mockobject.objects['/org/bluez/' + adapter_name], ADAPTER_IFACE,
             {'Powered': dbus.Boolean(powered, variant_level=1)})


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssi', out_signature='')
def DropAfterWrites(self, adapter_name, address, writes):
    path = '/org/bluez/' + adapter_name + '/dev_' + address.replace(':', '_').upper()
    mockobject.objects[path].drop_after = writes


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssdd', out_signature='')
def Slow(self, adapter_name, address, connect_seconds, write_seconds):
    path = '/org/bluez/' + adapter_name + '/dev_' + address.replace(':', '_').upper()
    mockobject.objects[path].connect_delay = connect_seconds
    mockobject.objects[path].write_delay = write_seconds


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='a(sss)')
def Writes(self):
    return dbus.Array(self.writes, signature='(sss)')


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='')
def ClearWrites(self):
    self.writes = []

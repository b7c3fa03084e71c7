#pragma once

#include <memory>

#include "devices/bluetooth/central.hpp"

// The Bluetooth LE central of Linux: BlueZ on the D-Bus system bus.
namespace kelpo::devices::bluez {

// Connects to BlueZ on the first question for adapters, which answers the powered adapters in
// the order of their object paths. Without a system bus, without BlueZ, without the right to
// talk to it, or with no adapter switched on, it answers none and logs why, once; the printing
// then stays without Bluetooth until the program restarts.
std::shared_ptr<bluetooth::BleCentral> system_central();

}  // namespace kelpo::devices::bluez

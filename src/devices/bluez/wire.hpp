#pragma once

#include <string>
#include <vector>

#include "devices/bluez/values.hpp"

struct sd_bus_message;

// Reading BlueZ's D-Bus arguments into plain values. Each reads one argument at the message's
// current position and returns a negative errno when the message does not hold that type.
namespace kelpo::devices::bluez::wire {

int read_properties(sd_bus_message* message, Properties& out);           // a{sv}
int read_interfaces(sd_bus_message* message, Interfaces& out);           // a{sa{sv}}
int read_objects(sd_bus_message* message, ManagedObjects& out);          // a{oa{sa{sv}}}
int read_texts(sd_bus_message* message, std::vector<std::string>& out);  // as
int read_text(sd_bus_message* message, char type, std::string& out);     // s or o

}  // namespace kelpo::devices::bluez::wire

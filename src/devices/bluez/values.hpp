#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// BlueZ's objects as plain values: what GetManagedObjects, InterfacesAdded and PropertiesChanged
// carry, with only the property types BlueZ uses for what the printing reads. A property of any
// other type is kept as present but empty.
namespace kelpo::devices::bluez {

using Value =
    std::variant<std::monostate, bool, std::int64_t, std::string, std::vector<std::string>>;
using Properties = std::map<std::string, Value>;           // property name → value
using Interfaces = std::map<std::string, Properties>;      // interface name → its properties
using ManagedObjects = std::map<std::string, Interfaces>;  // object path → its interfaces

inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";

std::optional<bool> bool_of(const Properties& properties, const std::string& name);
std::optional<std::int64_t> integer_of(const Properties& properties, const std::string& name);
// A string or an object path.
std::optional<std::string> text_of(const Properties& properties, const std::string& name);
std::vector<std::string> texts_of(const Properties& properties, const std::string& name);

}  // namespace kelpo::devices::bluez

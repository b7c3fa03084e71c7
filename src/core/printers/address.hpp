#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/printers/printer_kind.hpp"

// Where a printer is reached, read from its kind and its address: the one reading that both
// the printer routes and the transports use, so an address is never accepted by one and read
// otherwise by the other. A `device` printer is written to as a file, so only printer-shaped
// device paths ever read; whoever edits printers can never name another file.
namespace kelpo::core::printers {

struct NetworkTarget {
  std::string host;
  std::uint16_t port = 9100;
  bool operator==(const NetworkTarget&) const = default;
};
struct DeviceTarget {
  std::string path;  // as the system opens it: a COM port as \\.\COMn
  bool operator==(const DeviceTarget&) const = default;
};
struct BluetoothTarget {
  std::string address;  // as typed; compared without regard to ASCII case
  bool operator==(const BluetoothTarget&) const = default;
};
using PrintTarget = std::variant<NetworkTarget, DeviceTarget, BluetoothTarget>;

// Reads an address already trimmed; none when it has no form of its kind:
//   network:   host[:port], host made of ASCII letters, digits, ".", "-", "_"; port in decimal
//              digits, 1-65535 (9100 when left out)
//   device:    COMn in any letter case, /dev/usb/lpN, /dev/ttySN, /dev/ttyUSBN or /dev/ttyACMN
//              (N: 1-3 digits)
//   bluetooth: 1 to 64 hexadecimal digits, ":" and "-"
std::optional<PrintTarget> parse_target(PrinterKind kind, std::string_view address);

}  // namespace kelpo::core::printers

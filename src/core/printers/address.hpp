#pragma once

#include <string_view>

#include "core/enums.hpp"

// The forms a printer address may take. A `device` printer is written to as a file and a
// `network` printer is connected to, so an unchecked address would let whoever edits printers
// write to any file or reach any host and port; only printer-shaped addresses pass.
namespace kelpo::core::printers {

// `address` is already trimmed.
//   network:   host[:port], host made of ASCII letters, digits, ".", "-", "_"; port 1-65535
//   device:    COMn, /dev/usb/lpN, /dev/ttySN, /dev/ttyUSBN or /dev/ttyACMN (N: 1-3 digits)
//   bluetooth: 1 to 64 hexadecimal digits, ":" and "-"
bool is_valid_address(PrinterKind kind, std::string_view address);

}  // namespace kelpo::core::printers

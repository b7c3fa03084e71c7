#include "core/printers/address.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelpo::core::printers {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

// A device number: 1 to 3 digits.
bool is_device_number(std::string_view s) { return s.size() <= 3 && all_digits(s); }

bool is_port(std::string_view s) {
  if (!all_digits(s)) return false;
  std::uint32_t value = 0;
  for (char c : s) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return false;  // stops before the sum can grow further
  }
  return value >= 1;
}

bool is_host(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return is_alpha(c) || is_digit(c) || c == '.' || c == '-' || c == '_';
  });
}

bool is_network_address(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return is_host(address);
  return is_host(address.substr(0, colon)) && is_port(address.substr(colon + 1));
}

bool is_device_address(std::string_view address) {
  // A Windows COM port, in any letter case.
  if (address.size() > 3) {
    const auto prefix = address.substr(0, 3);
    const bool com = (prefix[0] == 'C' || prefix[0] == 'c') &&
                     (prefix[1] == 'O' || prefix[1] == 'o') &&
                     (prefix[2] == 'M' || prefix[2] == 'm');
    if (com) return is_device_number(address.substr(3));
  }
  // Printer and serial device nodes here; numbers only after the prefix, so no other path.
  constexpr std::array<std::string_view, 4> kDevicePrefixes = {"/dev/usb/lp", "/dev/ttyUSB",
                                                               "/dev/ttyACM", "/dev/ttyS"};
  return std::ranges::any_of(kDevicePrefixes, [&](std::string_view prefix) {
    return address.starts_with(prefix) && is_device_number(address.substr(prefix.size()));
  });
}

bool is_bluetooth_address(std::string_view address) {
  return !address.empty() && address.size() <= 64 &&
         std::ranges::all_of(address, [](char c) { return is_hex(c) || c == ':' || c == '-'; });
}

}  // namespace

bool is_valid_address(PrinterKind kind, std::string_view address) {
  switch (kind) {
    case PrinterKind::Network:
      return is_network_address(address);
    case PrinterKind::Device:
      return is_device_address(address);
    case PrinterKind::Bluetooth:
      return is_bluetooth_address(address);
  }
  return false;
}

}  // namespace kelpo::core::printers

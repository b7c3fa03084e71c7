#include "core/printers/address.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/text.hpp"

namespace kelpo::core::printers {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

// A device number: 1 to 3 digits.
bool is_device_number(std::string_view s) { return s.size() <= 3 && all_digits(s); }

std::optional<std::uint16_t> read_port(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : s) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;  // stops before the sum can grow further
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_host(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return is_alpha(c) || is_digit(c) || c == '.' || c == '-' || c == '_';
  });
}

std::optional<PrintTarget> read_network(std::string_view address) {
  const auto colon = address.find(':');
  const std::string_view host = address.substr(0, colon);
  if (!is_host(host)) return std::nullopt;
  if (colon == std::string_view::npos) return NetworkTarget{std::string(host), 9100};
  const auto port = read_port(address.substr(colon + 1));
  if (!port) return std::nullopt;
  return NetworkTarget{std::string(host), *port};
}

std::optional<PrintTarget> read_device(std::string_view address) {
  // A Windows COM port, in any letter case, opened through its device namespace.
  if (address.size() > 3 && text::ascii_upper(address.substr(0, 3)) == "COM") {
    if (!is_device_number(address.substr(3))) return std::nullopt;
    return DeviceTarget{"\\\\.\\" + text::ascii_upper(address)};
  }
  // Printer and serial device nodes here; numbers only after the prefix, so no other path.
  constexpr std::array<std::string_view, 4> kDevicePrefixes = {"/dev/usb/lp", "/dev/ttyUSB",
                                                               "/dev/ttyACM", "/dev/ttyS"};
  const bool device = std::ranges::any_of(kDevicePrefixes, [&](std::string_view prefix) {
    return address.starts_with(prefix) && is_device_number(address.substr(prefix.size()));
  });
  if (!device) return std::nullopt;
  return DeviceTarget{std::string(address)};
}

std::optional<PrintTarget> read_bluetooth(std::string_view address) {
  const bool readable =
      !address.empty() && address.size() <= 64 &&
      std::ranges::all_of(address, [](char c) { return is_hex(c) || c == ':' || c == '-'; });
  if (!readable) return std::nullopt;
  return BluetoothTarget{std::string(address)};
}

}  // namespace

std::optional<PrintTarget> parse_target(PrinterKind kind, std::string_view address) {
  switch (kind) {
    case PrinterKind::Network:
      return read_network(address);
    case PrinterKind::Device:
      return read_device(address);
    case PrinterKind::Bluetooth:
      return read_bluetooth(address);
  }
  return std::nullopt;
}

}  // namespace kelpo::core::printers

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/enums.hpp"
#include "core/printers/address.hpp"
#include "core/printers/rules.hpp"
#include "field_errors_util.hpp"

namespace kelpo::core::printers {
namespace {

// The one reading of an address, for storing it and for printing to it alike.
TEST(PrinterAddress, FormsByKind) {
  using K = PrinterKind;
  struct Case {
    PrinterKind kind;
    std::string address;
    std::optional<PrintTarget> target;
  };
  const auto net = [](std::string host, std::uint16_t port) {
    return std::optional<PrintTarget>(NetworkTarget{std::move(host), port});
  };
  const auto dev = [](std::string path) {
    return std::optional<PrintTarget>(DeviceTarget{std::move(path)});
  };
  const auto bt = [](std::string address) {
    return std::optional<PrintTarget>(BluetoothTarget{std::move(address)});
  };
  const std::vector<Case> cases = {
      {K::Network, "192.168.1.50", net("192.168.1.50", 9100)},
      {K::Network, "printer.local:9101", net("printer.local", 9101)},
      {K::Network, "kitchen_1", net("kitchen_1", 9100)},
      {K::Network, "impresora-cocina.lan:1", net("impresora-cocina.lan", 1)},
      {K::Network, "host:65535", net("host", 65535)},
      {K::Network, "host:09100", net("host", 9100)},
      {K::Network, "host:+9100", std::nullopt},
      {K::Network, "host:0", std::nullopt},
      {K::Network, "host:65536", std::nullopt},
      {K::Network, "host:99999999999999999999", std::nullopt},
      {K::Network, "host:", std::nullopt},
      {K::Network, ":9100", std::nullopt},
      {K::Network, "host:91a", std::nullopt},
      {K::Network, "host:-1", std::nullopt},
      {K::Network, "host: 9100", std::nullopt},
      {K::Network, "fe80::1", std::nullopt},
      {K::Network, "a:b:9100", std::nullopt},
      {K::Network, "cocina-\u00e9", std::nullopt},
      {K::Network, "host/path", std::nullopt},
      {K::Network, "/dev/usb/lp0", std::nullopt},
      {K::Network, "", std::nullopt},
      {K::Device, "COM3", dev("\\\\.\\COM3")},
      {K::Device, "com12", dev("\\\\.\\COM12")},
      {K::Device, "/dev/usb/lp0", dev("/dev/usb/lp0")},
      {K::Device, "/dev/ttyS1", dev("/dev/ttyS1")},
      {K::Device, "/dev/ttyUSB0", dev("/dev/ttyUSB0")},
      {K::Device, "/dev/ttyACM10", dev("/dev/ttyACM10")},
      {K::Device, "COM", std::nullopt},
      {K::Device, "COM3A", std::nullopt},
      {K::Device, "COM 3", std::nullopt},
      {K::Device, "COM1234", std::nullopt},
      {K::Device, "\\\\.\\COM3", std::nullopt},
      {K::Device, "/dev/usb/lp0/../../etc/passwd", std::nullopt},
      {K::Device, "/dev/usb/lp", std::nullopt},
      {K::Device, "/dev/../etc/kelpo.db", std::nullopt},
      {K::Device, "/home/kelpo/.local/share/kelpo/kelpo.db", std::nullopt},
      {K::Device, "/dev/sda", std::nullopt},
      {K::Device, "C:\\Windows\\win.ini", std::nullopt},
      {K::Device, "printer.local", std::nullopt},
      {K::Bluetooth, "AA:BB:CC:dd:ee:ff", bt("AA:BB:CC:dd:ee:ff")},
      {K::Bluetooth, "0123abcd-0123-4567-89ab-0123456789ab",
       bt("0123abcd-0123-4567-89ab-0123456789ab")},
      {K::Bluetooth, std::string(64, 'a'), bt(std::string(64, 'a'))},
      {K::Bluetooth, std::string(65, 'a'), std::nullopt},
      {K::Bluetooth, "{AA:BB}", std::nullopt},
      {K::Bluetooth, "AA BB", std::nullopt},
      {K::Bluetooth, "GG:00", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_target(c.kind, c.address), c.target)
        << to_text(c.kind) << " \"" << c.address << '"';
  }
}

PrinterInput printer(PrinterKind kind, std::string address, std::int64_t paper = 80) {
  return PrinterInput{"Cocina", kind, std::move(address), paper, false, false};
}

TEST(PrinterRules, Errors) {
  using K = PrinterKind;
  expect_cases<PrinterInput>(
      {
          {"network", printer(K::Network, " 192.168.1.50:9100 "), {}},
          {"58 mm", printer(K::Device, "COM3", 58), {}},
          {"57 mm", printer(K::Network, "10.0.0.2", 57), {{"paperMm", "invalid"}}},
          {"empty address", printer(K::Network, "  "), {{"address", "required"}}},
          {"too long address is not judged again",
           printer(K::Bluetooth, std::string(201, 'a')),
           {{"address", "too_long"}}},
          {"device path outside the device nodes",
           printer(K::Device, "/var/lib/kelpo/kelpo.db"),
           {{"address", "invalid"}}},
          // Stored as typed: they show as offline and fail their prints.
          {"network address with two colons", printer(K::Network, "fe80::1"), {}},
          {"network port with a sign", printer(K::Network, "host:+9100"), {}},
          {"bluetooth address with a brace", printer(K::Bluetooth, "{AA:BB}"), {}},
          {"order",
           PrinterInput{"", K::Device, "/etc/passwd", 0, false, false},
           {{"name", "required"}, {"address", "invalid"}, {"paperMm", "invalid"}}},
      },
      validate_printer_input);
  auto ok = validate_printer_input({" Barra ", K::Network, " 10.0.0.2 ", 80, true, true});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name, "Barra");
  EXPECT_EQ(ok->address, "10.0.0.2");
}

}  // namespace
}  // namespace kelpo::core::printers

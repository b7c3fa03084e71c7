#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/printers/address.hpp"
#include "core/printers/rules.hpp"
#include "field_errors_util.hpp"

namespace kelpo::core::printers {
namespace {

struct AddressCase {
  PrinterKind kind;
  std::string address;
  bool valid;
};

TEST(PrinterAddress, FormsByKind) {
  using K = PrinterKind;
  const std::vector<AddressCase> cases = {
      {K::Network, "192.168.1.50", true},
      {K::Network, "printer.local:9101", true},
      {K::Network, "kitchen_1", true},
      {K::Network, "impresora-cocina.lan:1", true},
      {K::Network, "host:65535", true},
      {K::Network, "host:0", false},
      {K::Network, "host:65536", false},
      {K::Network, "host:99999999999999999999", false},
      {K::Network, "host:", false},
      {K::Network, ":9100", false},
      {K::Network, "host:91a", false},
      {K::Network, "host:-1", false},
      {K::Network, "fe80::1", false},
      {K::Network, "a:b:9100", false},
      {K::Network, "cocina-é", false},
      {K::Network, "host/path", false},
      {K::Network, "/dev/usb/lp0", false},
      {K::Device, "COM3", true},
      {K::Device, "com12", true},
      {K::Device, "/dev/usb/lp0", true},
      {K::Device, "/dev/ttyS1", true},
      {K::Device, "/dev/ttyUSB0", true},
      {K::Device, "/dev/ttyACM10", true},
      {K::Device, "COM", false},
      {K::Device, "COM3A", false},
      {K::Device, "COM 3", false},
      {K::Device, "COM1234", false},
      {K::Device, "\\\\.\\COM3", false},
      {K::Device, "/dev/usb/lp0/../../etc/passwd", false},
      {K::Device, "/dev/usb/lp", false},
      {K::Device, "/dev/../etc/kelpo.db", false},
      {K::Device, "/home/kelpo/.local/share/kelpo/kelpo.db", false},
      {K::Device, "/dev/sda", false},
      {K::Device, "C:\\Windows\\win.ini", false},
      {K::Device, "printer.local", false},
      {K::Bluetooth, "AA:BB:CC:dd:ee:ff", true},
      {K::Bluetooth, "0123abcd-0123-4567-89ab-0123456789ab", true},
      {K::Bluetooth, std::string(64, 'a'), true},
      {K::Bluetooth, std::string(65, 'a'), false},
      {K::Bluetooth, "{AA:BB}", false},
      {K::Bluetooth, "AA BB", false},
      {K::Bluetooth, "GG:00", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_address(c.kind, c.address), c.valid)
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
          {"network address with two colons",
           printer(K::Network, "fe80::1"),
           {{"address", "invalid"}}},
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

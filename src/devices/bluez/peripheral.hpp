#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devices/bluetooth/central.hpp"
#include "devices/bluez/session.hpp"

namespace kelpo::devices::bluez {

// One BlueZ device (org.bluez.Device1 at `path`) and its GATT services and characteristics,
// which BlueZ finds on its own once connected.
class Peripheral final : public bluetooth::BlePeripheral {
 public:
  Peripheral(std::shared_ptr<Session> session, std::string path,
             std::array<std::uint8_t, 6> address);

  std::array<std::uint8_t, 6> address() const override { return address_; }
  bluetooth::BleResult<std::optional<bluetooth::Advertisement>> properties() override;
  bluetooth::BleResult<bool> is_connected() override;
  bluetooth::BleResult<bool> connect(std::chrono::milliseconds within) override;
  bluetooth::BleResult<void> disconnect() override;
  bluetooth::BleResult<void> discover() override;
  std::vector<bluetooth::Characteristic> characteristics() override;
  bluetooth::BleResult<void> write(const bluetooth::Characteristic& target,
                                   std::span<const std::uint8_t> chunk,
                                   bool with_response) override;

 private:
  std::shared_ptr<Session> session_;
  std::string path_;
  std::array<std::uint8_t, 6> address_;
};

// BlueZ's "AA:BB:CC:DD:EE:FF" as six bytes; none for any other text.
std::optional<std::array<std::uint8_t, 6>> device_address(std::string_view text);

}  // namespace kelpo::devices::bluez

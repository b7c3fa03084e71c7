#pragma once

#include <memory>
#include <string>

#include "devices/bluetooth/central.hpp"
#include "devices/bluez/session.hpp"

namespace kelpo::devices::bluez {

// One BlueZ adapter (org.bluez.Adapter1 at `path`, as /org/bluez/hci0). It knows the devices it
// heard advertising since it last forgot them; a scan listens for Bluetooth LE devices only.
class Adapter final : public bluetooth::BleAdapter {
 public:
  Adapter(std::shared_ptr<Session> session, std::string path);

  bluetooth::BleResult<void> start_scan() override;
  bluetooth::BleResult<void> stop_scan() override;
  // Fails once the adapter has gone from BlueZ (unplugged, or BlueZ stopped).
  bluetooth::BleResult<std::vector<std::shared_ptr<bluetooth::BlePeripheral>>> peripherals()
      override;
  bluetooth::BleResult<void> forget_peripherals() override;

 private:
  bool present() const;
  std::string gone() const;

  std::shared_ptr<Session> session_;
  std::string path_;
};

}  // namespace kelpo::devices::bluez

#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the printing needs of a Bluetooth LE central, as our own interface: BlueZ's on Linux
// (devices/bluez/central.hpp), and tests script one.
namespace kelpo::devices::bluetooth {

template <class T>
using BleResult = std::expected<T, std::string>;  // the library's failure text

struct Characteristic {
  std::string service;         // UUID, lower case with hyphens
  std::string characteristic;  // UUID
  bool write = false;
  bool write_without_response = false;
};

struct Advertisement {
  std::optional<std::string> name;
  std::vector<std::string> services;
  std::optional<std::int32_t> rssi;
};

// Every call but `connect` answers (or fails) within a short bound of its own, cut to what is left
// of the running job (devices/job_deadline.hpp). A connect is given its bound by the caller.
class BlePeripheral {
 public:
  virtual ~BlePeripheral() = default;
  virtual std::array<std::uint8_t, 6> address() const = 0;
  virtual BleResult<std::optional<Advertisement>> properties() = 0;
  virtual BleResult<bool> is_connected() = 0;
  // True once connected; false when `within` passed first, the attempt then cancelled and the
  // peripheral left unconnected; the library's failure otherwise. Returns within `within`.
  virtual BleResult<bool> connect(std::chrono::milliseconds within) = 0;
  virtual BleResult<void> disconnect() = 0;
  virtual BleResult<void> discover() = 0;
  virtual std::vector<Characteristic> characteristics() = 0;
  virtual BleResult<void> write(const Characteristic& target, std::span<const std::uint8_t> chunk,
                                bool with_response) = 0;
};

class BleAdapter {
 public:
  virtual ~BleAdapter() = default;
  virtual BleResult<void> start_scan() = 0;
  virtual BleResult<void> stop_scan() = 0;
  virtual BleResult<std::vector<std::shared_ptr<BlePeripheral>>> peripherals() = 0;
  virtual BleResult<void> forget_peripherals() = 0;
};

class BleCentral {
 public:
  virtual ~BleCentral() = default;
  virtual BleResult<std::vector<std::shared_ptr<BleAdapter>>> adapters() = 0;
};

// A central without adapters: every Bluetooth operation answers `no_bluetooth`.
std::shared_ptr<BleCentral> no_central();

}  // namespace kelpo::devices::bluetooth

#include "devices/bluez/adapter.hpp"

#include <systemd/sd-bus.h>

#include "devices/bluez/peripheral.hpp"
#include "devices/job_deadline.hpp"

namespace kelpo::devices::bluez {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds left_until(Clock::time_point deadline) {
  const auto now = Clock::now();
  return now >= deadline ? milliseconds{0}
                         : std::chrono::duration_cast<milliseconds>(deadline - now);
}

// BlueZ answers at once; a call without answer within this time has failed.
constexpr milliseconds kCallBound{5000};

// BlueZ refuses a second StartDiscovery of one client; ours is then already running.
constexpr const char* kInProgress = "org.bluez.Error.InProgress";

}  // namespace

Adapter::Adapter(std::shared_ptr<Session> session, std::string path)
    : session_(std::move(session)), path_(std::move(path)) {}

bool Adapter::present() const {
  return session_->mirror().read([&](const Objects& objects) {
    const auto hit = objects.paths.find(path_);
    return hit != objects.paths.end() && hit->second.contains(kAdapterInterface);
  });
}

std::string Adapter::gone() const {
  return "the Bluetooth adapter " + path_.substr(path_.rfind('/') + 1) + " went away";
}

bluetooth::BleResult<void> Adapter::start_scan() {
  if (!present()) return std::unexpected(gone());
  const auto deadline = Clock::now() + bluetooth::within_job(kCallBound);
  // Printers advertise over Bluetooth LE; a classic inquiry would only slow the scan down.
  auto filtered =
      session_->call({path_, kAdapterInterface, "SetDiscoveryFilter",
                      [](sd_bus_message* m) {
                        return sd_bus_message_append(m, "a{sv}", 1, "Transport", "s", "le");
                      }},
                     left_until(deadline));
  if (!filtered) return std::unexpected(filtered.error().text());
  auto started =
      session_->call({path_, kAdapterInterface, "StartDiscovery", {}}, left_until(deadline));
  if (!started && started.error().name != kInProgress) {
    return std::unexpected(started.error().text());
  }
  return {};
}

bluetooth::BleResult<void> Adapter::stop_scan() {
  auto stopped = session_->call({path_, kAdapterInterface, "StopDiscovery", {}},
                                bluetooth::within_job(kCallBound));
  if (!stopped) return std::unexpected(stopped.error().text());
  return {};
}

bluetooth::BleResult<std::vector<std::shared_ptr<bluetooth::BlePeripheral>>>
Adapter::peripherals() {
  if (!present()) return std::unexpected(gone());
  // The heard devices in the order of their object paths, each with a readable address.
  auto found = session_->mirror().read([&](const Objects& objects) {
    std::vector<std::pair<std::string, std::array<std::uint8_t, 6>>> devices;
    for (const auto& [path, rssi] : objects.heard) {
      if (!is_below(path, path_)) continue;
      const auto object = objects.paths.find(path);
      if (object == objects.paths.end()) continue;
      const auto device = object->second.find(kDeviceInterface);
      if (device == object->second.end()) continue;
      const auto address = device_address(text_of(device->second, "Address").value_or(""));
      if (address) devices.emplace_back(path, *address);
    }
    return devices;
  });
  std::vector<std::shared_ptr<bluetooth::BlePeripheral>> peripherals;
  peripherals.reserve(found.size());
  for (auto& [path, address] : found) {
    peripherals.push_back(std::make_shared<Peripheral>(session_, std::move(path), address));
  }
  return peripherals;
}

bluetooth::BleResult<void> Adapter::forget_peripherals() {
  // Only this process's memory of what it heard: BlueZ's own devices (paired ones among them)
  // belong to the computer's owner and stay.
  session_->mirror().forget_heard(path_);
  return {};
}

}  // namespace kelpo::devices::bluez

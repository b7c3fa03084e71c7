#include "devices/bluez/peripheral.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <charconv>

#include "core/text.hpp"
#include "devices/job_deadline.hpp"

namespace kelpo::devices::bluez {
namespace {

using std::chrono::milliseconds;

// BlueZ answers a call at once, and a write once the printer acknowledged it; a call without
// answer within this time has failed.
constexpr milliseconds kCallBound{5000};
// BlueZ reads a printer's few services within a second or two of connecting.
constexpr milliseconds kResolveBound{10000};

constexpr const char* kAlreadyConnected = "org.bluez.Error.AlreadyConnected";

const Properties* device_of(const Objects& objects, const std::string& path) {
  const auto object = objects.paths.find(path);
  if (object == objects.paths.end()) return nullptr;
  const auto device = object->second.find(kDeviceInterface);
  return device == object->second.end() ? nullptr : &device->second;
}

const Properties* interface_of(const Interfaces& interfaces, const char* name) {
  const auto hit = interfaces.find(name);
  return hit == interfaces.end() ? nullptr : &hit->second;
}

// The object path of the characteristic of `target` on the device at `device`.
std::optional<std::string> characteristic_path(const Objects& objects, const std::string& device,
                                               const bluetooth::Characteristic& target) {
  for (const auto& [path, interfaces] : objects.paths) {
    if (!is_below(path, device)) continue;
    const auto* characteristic = interface_of(interfaces, kCharacteristicInterface);
    if (!characteristic) continue;
    const auto service_path = text_of(*characteristic, "Service").value_or("");
    const auto service = objects.paths.find(service_path);
    if (service == objects.paths.end()) continue;
    const auto* service_properties = interface_of(service->second, kServiceInterface);
    if (!service_properties) continue;
    if (core::text::ascii_iequal(text_of(*characteristic, "UUID").value_or(""),
                                 target.characteristic) &&
        core::text::ascii_iequal(text_of(*service_properties, "UUID").value_or(""),
                                 target.service)) {
      return path;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::array<std::uint8_t, 6>> device_address(std::string_view text) {
  if (text.size() != 17) return std::nullopt;
  std::array<std::uint8_t, 6> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::string_view part = text.substr(i * 3, 2);
    if (i < 5 && text[i * 3 + 2] != ':') return std::nullopt;
    if (!std::ranges::all_of(part,
                             [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
    std::from_chars(part.data(), part.data() + 2, bytes[i], 16);
  }
  return bytes;
}

Peripheral::Peripheral(std::shared_ptr<Session> session, std::string path,
                       std::array<std::uint8_t, 6> address)
    : session_(std::move(session)), path_(std::move(path)), address_(address) {}

bluetooth::BleResult<std::optional<bluetooth::Advertisement>> Peripheral::properties() {
  return session_->mirror().read(
      [&](const Objects& objects) -> std::optional<bluetooth::Advertisement> {
        const auto* device = device_of(objects, path_);
        if (!device) return std::nullopt;
        bluetooth::Advertisement advertisement;
        // What the device advertises, never BlueZ's `Alias` (the computer's own name for it):
        // a device that advertises no name has none.
        advertisement.name = text_of(*device, "Name");
        for (const auto& uuid : texts_of(*device, "UUIDs")) {
          advertisement.services.push_back(core::text::ascii_lower(uuid));
        }
        if (const auto heard = objects.heard.find(path_); heard != objects.heard.end()) {
          advertisement.rssi = static_cast<std::int32_t>(heard->second);
        }
        return advertisement;
      });
}

bluetooth::BleResult<bool> Peripheral::is_connected() {
  return session_->mirror().read([&](const Objects& objects) {
    const auto* device = device_of(objects, path_);
    return device && bool_of(*device, "Connected").value_or(false);
  });
}

bluetooth::BleResult<bool> Peripheral::connect(milliseconds within) {
  auto connected = session_->call({path_, kDeviceInterface, "Connect", {}}, within);
  if (connected) return true;
  if (connected.error().name == kAlreadyConnected) return true;
  if (connected.error().kind == CallError::Kind::timeout) {
    // BlueZ would go on trying after our bound: a Disconnect cancels a pending Connect.
    (void)session_->call({path_, kDeviceInterface, "Disconnect", {}}, milliseconds{0});
    return false;
  }
  return std::unexpected(connected.error().text());
}

bluetooth::BleResult<void> Peripheral::disconnect() {
  auto disconnected = session_->call({path_, kDeviceInterface, "Disconnect", {}},
                                     bluetooth::within_job(kCallBound));
  if (!disconnected) return std::unexpected(disconnected.error().text());
  return {};
}

bluetooth::BleResult<void> Peripheral::discover() {
  enum class State { waiting, resolved, disconnected, gone };
  auto state_of = [&](const Objects& objects) {
    const auto* device = device_of(objects, path_);
    if (!device) return State::gone;
    if (!bool_of(*device, "Connected").value_or(false)) return State::disconnected;
    if (bool_of(*device, "ServicesResolved").value_or(false)) return State::resolved;
    return State::waiting;
  };
  // BlueZ resolves the services by itself after connecting and says so in ServicesResolved.
  session_->mirror().wait_for(bluetooth::within_job(kResolveBound), [&](const Objects& objects) {
    return state_of(objects) != State::waiting;
  });
  switch (session_->mirror().read(state_of)) {
    case State::resolved:
      return {};
    case State::disconnected:
      return std::unexpected("the device disconnected");
    case State::gone:
      return std::unexpected("the device went away");
    case State::waiting:
      break;
  }
  return std::unexpected("the device's services were not resolved in time");
}

std::vector<bluetooth::Characteristic> Peripheral::characteristics() {
  return session_->mirror().read([&](const Objects& objects) {
    std::vector<bluetooth::Characteristic> found;
    for (const auto& [path, interfaces] : objects.paths) {
      if (!is_below(path, path_)) continue;
      const auto* characteristic = interface_of(interfaces, kCharacteristicInterface);
      if (!characteristic) continue;
      const auto service = objects.paths.find(text_of(*characteristic, "Service").value_or(""));
      if (service == objects.paths.end()) continue;
      const auto* service_properties = interface_of(service->second, kServiceInterface);
      if (!service_properties) continue;
      const auto flags = texts_of(*characteristic, "Flags");
      auto has = [&](std::string_view flag) {
        return std::ranges::find(flags, flag) != flags.end();
      };
      found.push_back({core::text::ascii_lower(text_of(*service_properties, "UUID").value_or("")),
                       core::text::ascii_lower(text_of(*characteristic, "UUID").value_or("")),
                       has("write"), has("write-without-response")});
    }
    return found;
  });
}

bluetooth::BleResult<void> Peripheral::write(const bluetooth::Characteristic& target,
                                             std::span<const std::uint8_t> chunk,
                                             bool with_response) {
  const auto path = session_->mirror().read(
      [&](const Objects& objects) { return characteristic_path(objects, path_, target); });
  if (!path) return std::unexpected("the characteristic went away");
  // "request" waits for the printer's acknowledgement; "command" is a write without response.
  const char* type = with_response ? "request" : "command";
  auto written = session_->call(
      {*path, kCharacteristicInterface, "WriteValue",
       // A copy: the call is built on the bus thread, maybe after this job gave up on it.
       [bytes = std::vector<std::uint8_t>(chunk.begin(), chunk.end()), type](sd_bus_message* m) {
         const int appended = sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
         if (appended < 0) return appended;
         return sd_bus_message_append(m, "a{sv}", 1, "type", "s", type);
       }},
      bluetooth::within_job(kCallBound));
  if (!written) return std::unexpected(written.error().text());
  return {};
}

}  // namespace kelpo::devices::bluez

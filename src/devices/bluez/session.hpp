#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "devices/bluez/bus.hpp"
#include "devices/bluez/mirror.hpp"

// This process's link with BlueZ ("org.bluez" on the system bus): the connection and the mirror
// of BlueZ's objects that its signals keep current. It outlasts restarts: when BlueZ stops, or
// the connection to the bus drops, the mirror empties (every adapter reads as gone); when BlueZ
// takes its name again, or the bus connects again, BlueZ's objects are read anew, so the
// printing resumes by itself. Shared by the central, its adapters and their peripherals;
// thread-safe.
namespace kelpo::devices::bluez {

class Session {
 public:
  // Connects, subscribes BlueZ's object signals and reads all of its objects once, within
  // `within`. Fails with a sentence saying why Bluetooth cannot work: the bus cannot be reached,
  // BlueZ is not running, this user may not talk to it, or it did not answer in time.
  static std::expected<std::shared_ptr<Session>, std::string> open(
      std::chrono::milliseconds within);

  const ObjectMirror& mirror() const { return mirror_; }
  ObjectMirror& mirror() { return mirror_; }
  // A call to BlueZ (see `Bus::call`).
  CallResult call(MethodCall call, std::chrono::milliseconds within,
                  std::function<void(sd_bus_message*)> on_reply = {}) {
    return bus_->call(std::move(call), within, std::move(on_reply));
  }

 private:
  Session() = default;
  // Reads all of BlueZ's objects again, without waiting; any thread.
  void reload();

  ObjectMirror mirror_;  // before the bus: the bus thread writes it until the bus has stopped
  std::unique_ptr<Bus> bus_;
  // bus_ once it is set: the bus thread may hear of BlueZ before `open` has stored it.
  std::atomic<Bus*> ready_bus_{nullptr};
};

}  // namespace kelpo::devices::bluez

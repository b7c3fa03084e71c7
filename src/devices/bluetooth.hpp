#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/printers/records.hpp"
#include "devices/transport.hpp"

// Bluetooth LE printers: finding them near the hub, and writing a job to one over a link that
// stays open a while for the next job. The radio sits behind `BleCentral`, our own interface of
// what the printing needs of a Bluetooth LE central: BlueZ's on Linux (devices/bluez/central.hpp),
// and tests script one.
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

// Time and background work, apart so that tests need not wait: `sleep` pauses the calling
// thread, `spawn` starts work that outlives the call. `stop` ends the background work: sleepers
// wake at once, later sleeps return at once, later spawns run nothing, and it returns when every
// spawned work has ended. Thread-safe; `stop` is never called from spawned work.
class Pacer {
 public:
  virtual ~Pacer() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  virtual void spawn(std::function<void()> work) = 0;
  virtual void stop() = 0;
};
// Real time and threads of its own, joined by `stop` (and by its destructor).
std::shared_ptr<Pacer> system_pacer();

// Whether a device's name or advertised services look like a receipt printer.
bool likely_printer(const std::optional<std::string>& name,
                    const std::vector<std::string>& services);

enum class WriteMode { with_response, without_response };
struct WriteChoice {
  std::size_t index;
  WriteMode mode;
};
// The characteristic a job is written to: the first known printer pair (in table order), else
// the first writable one outside the standard services; none when nothing qualifies.
std::optional<WriteChoice> pick_write_characteristic(const std::vector<Characteristic>& candidates);

// "AA:BB:CC:DD:EE:FF".
std::string address_text(const std::array<std::uint8_t, 6>& address);

// The hub's Bluetooth printing. One per process; thread-safe. One radio operation (a job, a scan,
// an idle close) works at a time; the others wait for it within their callers' bounds.
class Printers final : public BluetoothLink {
 public:
  Printers(std::shared_ptr<BleCentral> central, std::shared_ptr<Pacer> pacer);
  // Stops the pacer first: its background work uses this object, so none may outlive it.
  ~Printers() override;
  Printers(const Printers&) = delete;
  Printers& operator=(const Printers&) = delete;

  // Listens for `scan_time` and answers the devices heard, likely printers first, then by
  // signal strength. Fails with `no_bluetooth` or `bluetooth`.
  std::expected<std::vector<core::BluetoothDevice>, TransportError> scan(
      std::chrono::milliseconds scan_time);

  // Delivers one job on the calling thread within `bound` (on the pacer's clock, waiting for the
  // radio included). Past it the job stops at its next step and answers `timeout`: it lets the
  // radio go, asks for no disconnect, leaves the links as they were and starts no idle close.
  std::expected<void, TransportError> write(std::string_view address, const escpos::Bytes& bytes,
                                            std::chrono::milliseconds bound) override;
  bool is_available(std::string_view address) override;

  // Disconnects the link of `address` when no job used it for 120 s (started after every
  // successful job).
  void close_idle_link(const std::string& address);

 private:
  using Peripheral = std::shared_ptr<BlePeripheral>;
  struct Link {
    Peripheral peripheral;
    std::chrono::steady_clock::time_point last_used;
  };

  std::expected<std::shared_ptr<BleAdapter>, TransportError> adapter();
  using Time = std::chrono::steady_clock::time_point;
  std::expected<Peripheral, TransportError> acquire(BleAdapter& adapter, const std::string& address,
                                                    Time deadline);
  std::expected<Peripheral, TransportError> find(BleAdapter& adapter, const std::string& address,
                                                 bool fresh, Time deadline);
  // Sleeps `duration`, cut short at `deadline`; false when the deadline has passed.
  bool pause(std::chrono::milliseconds duration, Time deadline);
  std::vector<core::BluetoothDevice> listen(BleAdapter& adapter, std::chrono::milliseconds time,
                                            std::string* failure);
  void remember_seen(const std::string& address);
  void link_put(const std::string& address, Peripheral peripheral);
  void link_drop(const std::string& address);

  std::shared_ptr<BleCentral> central_;
  std::shared_ptr<Pacer> pacer_;
  std::once_flag adapter_once_;
  std::shared_ptr<BleAdapter> adapter_;
  std::timed_mutex radio_;  // one radio operation at a time
  std::mutex seen_lock_;
  std::map<std::string, std::chrono::steady_clock::time_point> seen_;
  std::optional<std::chrono::steady_clock::time_point> last_scan_;
  std::mutex links_lock_;
  std::map<std::string, Link> links_;
  std::atomic<bool> rescan_needed_{false};
};

// A central without adapters: every Bluetooth operation answers `no_bluetooth`.
std::shared_ptr<BleCentral> no_central();

}  // namespace kelpo::devices::bluetooth

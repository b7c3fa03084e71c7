#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/printers/records.hpp"
#include "devices/bluetooth/central.hpp"
#include "devices/bluetooth/pacer.hpp"
#include "devices/transport.hpp"

// Bluetooth LE printers: finding them near the hub, and writing a job to one over a link that
// stays open a while for the next job. The radio sits behind `BleCentral`, our own interface of
// what the printing needs of a Bluetooth LE central: BlueZ's on Linux (devices/bluez/central.hpp),
// and tests script one.
namespace kelpo::devices::bluetooth {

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
  // The one idle timer: while links are open, sleeps until the oldest one has gone 120 s
  // without a job, disconnects every link that has, and ends when none is left (or the pacer
  // stops). Started by the job that opens a link while it does not run, so the hub keeps one
  // background task for its idle links however many jobs it prints.
  void close_idle_links();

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
  bool idle_timer_running_ = false;  // under links_lock_
  std::atomic<bool> rescan_needed_{false};
};

}  // namespace kelpo::devices::bluetooth

#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/printers/address.hpp"
#include "devices/escpos.hpp"

// Where a printer is reached and how its bytes get there: raw TCP, a character device, or a
// Bluetooth LE printer through `BluetoothLink`. Every call is bounded by its deadline; nothing is
// retried and no connection outlives its call.
namespace kelpo::devices {

struct TransportError {
  enum class Kind {
    invalid_address,
    timeout,
    unreachable,
    no_bluetooth,
    not_in_range,
    not_a_printer,
    bluetooth,
  };
  Kind kind = Kind::invalid_address;
  std::string detail;  // the I/O or Bluetooth library text of `unreachable` and `bluetooth`

  std::string_view code() const;
  std::string message() const;
  bool operator==(const TransportError&) const = default;
};

using core::printers::BluetoothTarget;
using core::printers::DeviceTarget;
using core::printers::NetworkTarget;
using core::printers::PrintTarget;

// Reads a printer's kind text and address (surrounding white space dropped) through
// core::printers::parse_target, the same reading the printer routes store by. Pure; the only
// failure is `invalid_address`, also for an unknown kind.
std::expected<PrintTarget, TransportError> parse_target(std::string_view kind,
                                                        std::string_view address);

// What the transports need of Bluetooth LE (bluetooth.hpp has the implementation). Thread-safe.
class BluetoothLink {
 public:
  virtual ~BluetoothLink() = default;
  // Delivers one job on the calling thread and returns within `bound`, answering `timeout` when
  // the bound passes first; nothing of the job runs on after it returns.
  virtual std::expected<void, TransportError> write(std::string_view address,
                                                    const escpos::Bytes& bytes,
                                                    std::chrono::milliseconds bound) = 0;
  // Whether the printer can be reached without connecting to it; quick.
  virtual bool is_available(std::string_view address) = 0;
};

using Deadline = std::chrono::milliseconds;

// Delivers the bytes as they are. Network and device deliveries are bounded by `deadline`, a
// Bluetooth one by the larger of `deadline` and 30 s; when the bound passes first the answer is
// `timeout` and the delivery is abandoned (a socket or file closes on its own thread; a Bluetooth
// job stops on the calling thread at its next step, so none outlives the call). Blocks the
// calling thread. `bluetooth` may be null: Bluetooth targets then fail with `no_bluetooth`.
std::expected<void, TransportError> send(const PrintTarget& target, const escpos::Bytes& bytes,
                                         Deadline deadline, BluetoothLink* bluetooth);

// Whether the printer answers now: a TCP connect (closed at once, nothing written), the device's
// metadata (a character device), or the Bluetooth availability. Never fails; false when the
// deadline passes.
bool probe(const PrintTarget& target, Deadline deadline, BluetoothLink* bluetooth);

// The two non-Bluetooth write paths, each bounded by `until`. A device path must already exist
// and be a character device; it is opened for writing only, never created or truncated.
std::expected<void, TransportError> write_network(const NetworkTarget& target,
                                                  const escpos::Bytes& bytes,
                                                  std::chrono::steady_clock::time_point until);
std::expected<void, TransportError> write_device(const std::string& path,
                                                 const escpos::Bytes& bytes);

}  // namespace kelpo::devices

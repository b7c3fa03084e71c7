#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace kelpo::hub {

// How many connections the network listener holds: in all, and from one peer address.
struct ConnectionLimits {
  std::size_t total = 0;
  std::size_t per_peer = 0;
};

// The limits for a process that may hold `open_files` descriptors. The network listener gets at
// most half of them (and no more than 512), so the loopback listener, the store, backups and
// printers always find one; one address gets at most a quarter of that (and no more than 64: a
// terminal opens a connection for each call it relays, a browser about six).
ConnectionLimits network_connection_limits(std::size_t open_files);

// Counts the network listener's connections by peer address and judges each newcomer. While
// there is room anyone below the per-address limit is let in. When the listener is full, a
// newcomer takes the place of a connection of the address that holds the most, as long as that
// address would still hold at least as many as the newcomer's: one host, or a few, flooding the
// port cannot shut out a paired device that holds fewer connections than they do. Not
// thread-safe: the listener calls it under its own lock.
class ConnectionBudget {
 public:
  explicit ConnectionBudget(ConnectionLimits limits) : limits_(limits) {}

  struct Verdict {
    bool admit = false;
    // When set, the newcomer is admitted only in place of one connection of this address: the
    // caller closes that one and releases it first.
    std::optional<std::string> evict_from;
  };
  Verdict judge(const std::string& peer) const;

  // A connection of `peer` is counted, and later released when it ends or is evicted.
  void take(const std::string& peer);
  void release(const std::string& peer);

  std::size_t total() const { return total_; }
  const ConnectionLimits& limits() const { return limits_; }

 private:
  std::size_t held_by(const std::string& peer) const;

  ConnectionLimits limits_;
  std::map<std::string, std::size_t> held_;
  std::size_t total_ = 0;
};

}  // namespace kelpo::hub

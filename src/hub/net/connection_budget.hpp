#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelpo::hub {

// How many connections the network listener holds: in all, from one peer address, and kept for
// one paired device.
struct ConnectionLimits {
  std::size_t total = 0;
  std::size_t per_peer = 0;
  std::size_t per_device = 0;
};

// The limits for a process that may hold `open_files` descriptors. The network listener gets at
// most half of them (and no more than 512), so the loopback listener, the store, backups and
// printers always find one; one address gets at most a quarter of that (and no more than 64: a
// terminal opens a connection for each call it relays, a browser about six), and one device's
// token keeps as many places, from however many addresses it is used.
ConnectionLimits network_connection_limits(std::size_t open_files);

// Counts the network listener's connections and judges each newcomer. Only a connection that has
// proved a paired device's token keeps its place, up to the device's share; any other (in its
// handshake, idle, or that sent requests without a token) may be given up for a newcomer. A
// quarter of the places is kept for the addresses that have presented a paired device's token:
// the others together never hold more than the rest. So a flood, from one host or a whole subnet,
// with or without requests, can neither push out a paired device's connections nor keep its new
// ones out, one device cannot take every place, and while a flood holds every place anyone else
// still gets in in place of the longest-held of them. Not thread-safe: the listener calls it
// under its own lock.
class ConnectionBudget {
 public:
  using Id = std::uint64_t;

  explicit ConnectionBudget(ConnectionLimits limits) : limits_(limits) {}

  struct Verdict {
    bool admit = false;
    // When set, the newcomer is admitted only in place of this connection: the caller closes it
    // and releases it first.
    std::optional<Id> evict;
  };
  // The newcomer from `peer` is let in while there is room for it; else in place of a connection
  // that keeps no place: first one of a device past its share, then one of an address that never
  // presented a device's token, the address holding the most such connections first, and its
  // longest held one. Only a newcomer from an address that presented a token may take the place
  // of another such address's connection that proved none.
  Verdict judge(const std::string& peer) const;

  // A connection of `peer` is counted; later released when it ends or is evicted.
  Id take(const std::string& peer);
  void release(Id id);
  // A request came on the connection; `device` is the paired device whose token it proved, empty
  // for none. Only a proved token keeps the connection's place (and trusts its address), while
  // the device holds fewer than its share of them. Returns whether it keeps it now: one past the
  // share asks again with its next request, once one of the device's others has ended. A
  // request without a token changes nothing, so the listener need not tell it.
  bool requested(Id id, const std::string& device);
  // The connections that proved `device`'s token (its pairing was revoked: they are given up).
  std::vector<Id> proved_by(const std::string& device) const;
  // The address has presented a paired device's token: its connections may use the places kept
  // for devices. Remembered for the most recent addresses, a few times the listener's bound.
  void trust(const std::string& peer);
  bool trusted(const std::string& peer) const { return trusted_.contains(peer); }

  std::size_t total() const { return total_; }
  // The places the addresses without a device's token may hold together.
  std::size_t untrusted_share() const { return limits_.total - limits_.total / 4; }
  const ConnectionLimits& limits() const { return limits_; }

 private:
  struct Entry {
    std::string peer;
    std::string device;  // the device whose token the connection proved, if any
    bool kept = false;   // proved it within the device's share: never evicted
  };
  std::size_t held_by(const std::string& peer) const;
  std::optional<Id> victim(bool trusted_only_newcomer) const;

  ConnectionLimits limits_;
  std::map<Id, Entry> entries_;
  std::map<std::string, std::size_t> held_;
  std::map<std::string, std::size_t> kept_by_device_;
  std::map<std::string, std::uint64_t> trusted_;  // address -> when it last presented a token
  std::size_t total_ = 0;
  std::size_t untrusted_ = 0;  // connections of addresses that never presented a token
  Id next_id_ = 0;
  std::uint64_t trust_clock_ = 0;
};

// Tells when the listener's refusals and evictions are worth a line in the log: once for each
// burst of them, a burst ending after `quiet` without one.
class BurstLog {
 public:
  using Clock = std::chrono::steady_clock;
  explicit BurstLog(Clock::duration quiet) : quiet_(quiet) {}

  struct Tally {
    std::size_t refused = 0;
    std::size_t evicted = 0;
  };
  // Counts one refusal or eviction at `now`. When it starts a new burst, returns what the
  // previous burst counted (all zero for the first): the caller writes its line.
  std::optional<Tally> note(bool evicted, Clock::time_point now);

 private:
  Clock::duration quiet_;
  std::optional<Clock::time_point> last_;
  Tally current_;
};

}  // namespace kelpo::hub

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelpo::hub {

// How many connections the network listener holds: in all, from one peer address, and kept for
// one paired device; and how many of a trusted address's connections that proved nothing yet are
// sheltered from strangers (what a device's own reconnect needs).
struct ConnectionLimits {
  std::size_t total = 0;
  std::size_t per_peer = 0;
  std::size_t per_device = 0;
  std::size_t unproven_allowance = 0;
};

// The limits for a process that may hold `open_files` descriptors. The network listener gets at
// most half of them (and no more than 512), so the loopback listener, the store, backups and
// printers always find one; one address gets at most a quarter of that (and no more than 64: a
// terminal opens a connection for each call it relays, a browser about six), and one device's
// token keeps as many places, from however many addresses it is used. A trusted address shelters
// an eighth of its share (8 at most) of its connections that proved nothing yet.
ConnectionLimits network_connection_limits(std::size_t open_files);

// Counts the network listener's connections and judges each newcomer. Only a connection that has
// proved a paired device's token keeps its place, up to the device's share; any other (in its
// handshake, idle, or that sent requests without a token) may be given up for a newcomer. An
// address where a device proved its token is trusted, for as long as that device stays paired:
// its youngest connections that proved nothing yet, up to a small allowance (a device's own
// reconnect), are kept from strangers, and the rest of them are strangers' connections like any
// other. A quarter of the places is kept for connections that proved a token and those
// sheltered ones: strangers together never hold more than the rest. So a flood, from one host or
// a whole subnet, with or without requests, from a stranger's address or a device's, can neither
// push out a paired device's connections nor keep its new ones out, one device cannot take every
// place, and while a flood holds every place anyone else still gets in in place of the
// longest-held of them. Not thread-safe: the listener calls it under its own lock.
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
  // that keeps no place: first one of a device past its share, then a stranger's, the address
  // holding the most connections that keep no place first, and its longest held one. Only a
  // newcomer that its trusted address shelters may take the place of another trusted address's
  // sheltered connection.
  Verdict judge(const std::string& peer) const;

  // A connection of `peer` is counted; later released when it ends or is evicted.
  Id take(const std::string& peer);
  void release(Id id);
  // A request on the connection proved `device`'s token: it trusts the connection's address, and
  // keeps the connection's place while the device holds fewer than its share of them. Returns
  // whether it keeps it now: one past the share asks again with its next request, once one of
  // the device's others has ended. A request without a token changes nothing, so the listener
  // does not tell it.
  bool requested(Id id, const std::string& device);
  // The connections that proved `device`'s token.
  std::vector<Id> proved_by(const std::string& device) const;
  // The device's pairing was revoked: the addresses it alone trusted are strangers' again.
  void forget(const std::string& device);
  // Before this start `device` was last seen at `peer`: the address is trusted as if the device
  // had proved its token there, until the device proves it from another address (its lease
  // moved) or is forgotten.
  void hint(const std::string& peer, const std::string& device);
  bool trusted(const std::string& peer) const { return trusted_.contains(peer); }

  std::size_t total() const { return total_; }
  // The places strangers may hold together.
  std::size_t untrusted_share() const { return limits_.total - limits_.total / 4; }
  // The connections that count as strangers' now.
  std::size_t strangers() const { return strangers_; }
  const ConnectionLimits& limits() const { return limits_; }

 private:
  struct Entry {
    std::string peer;
    std::string device;  // the device whose token the connection proved, if any
    bool kept = false;   // proved it within the device's share: never evicted
  };
  // Who trusts an address: each device that proved its token there (true) or was last seen there
  // before this start (false), and when it last did.
  struct Trust {
    std::map<std::string, bool> devices;
    std::uint64_t last = 0;
  };
  static std::size_t of(const std::map<std::string, std::size_t>& map, const std::string& key);
  // How many of the peer's connections count as strangers'.
  std::size_t strangers_of(const std::string& peer) const;
  // Runs `change`, which may alter what the peer's connections count as, and counts them again.
  template <class Change>
  void recount(const std::string& peer, Change change);
  void trust(const std::string& peer, const std::string& device, bool proved);
  void untrust_if_alone(std::map<std::string, Trust>::iterator it);
  std::optional<Id> victim(bool sheltered_newcomer) const;

  ConnectionLimits limits_;
  std::map<Id, Entry> entries_;
  std::map<std::string, std::size_t> held_;
  std::map<std::string, std::size_t> unproven_;  // connections that proved no token, by address
  std::map<std::string, std::size_t> kept_by_device_;
  std::map<std::string, Trust> trusted_;
  std::set<std::string> hinted_devices_;  // devices with hints not yet confirmed or dropped
  std::size_t total_ = 0;
  std::size_t strangers_ = 0;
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

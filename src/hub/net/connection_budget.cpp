#include "hub/net/connection_budget.hpp"

#include <algorithm>
#include <iterator>
#include <set>

namespace kelpo::hub {

namespace {
constexpr std::size_t kMostNetworkConnections = 512;
constexpr std::size_t kMostPerPeer = 64;
}  // namespace

ConnectionLimits network_connection_limits(std::size_t open_files) {
  const auto total = std::clamp<std::size_t>(open_files / 2, 4, kMostNetworkConnections);
  const auto per_peer = std::clamp<std::size_t>(total / 4, 1, kMostPerPeer);
  return ConnectionLimits{.total = total,
                          .per_peer = per_peer,
                          .per_device = per_peer,
                          .unproven_allowance = std::max<std::size_t>(per_peer / 8, 1)};
}

std::size_t ConnectionBudget::of(const std::map<std::string, std::size_t>& map,
                                 const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

std::size_t ConnectionBudget::strangers_of(const std::string& peer) const {
  const auto unproven = of(unproven_, peer);
  if (!trusted(peer)) return unproven;
  return unproven - std::min(unproven, limits_.unproven_allowance);
}

template <class Change>
void ConnectionBudget::recount(const std::string& peer, Change change) {
  const std::string address = peer;  // `change` may erase what `peer` refers to
  strangers_ -= strangers_of(address);
  change();
  strangers_ += strangers_of(address);
}

std::optional<ConnectionBudget::Id> ConnectionBudget::victim(bool sheltered_newcomer) const {
  // The connections that keep no place: those of a device past its share first, then the
  // strangers'; among them, those of the address holding the most, and of those the longest held.
  std::map<std::string, std::size_t> open_by_peer;
  for (const auto& [id, e] : entries_) {
    if (!e.kept) ++open_by_peer[e.peer];
  }
  // A trusted address shelters its youngest connections that proved nothing yet.
  std::set<Id> sheltered;
  std::map<std::string, std::size_t> younger;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const auto& e = it->second;
    if (e.device.empty() && trusted(e.peer) && younger[e.peer]++ < limits_.unproven_allowance) {
      sheltered.insert(it->first);
    }
  }
  std::optional<Id> best;
  std::pair<int, std::size_t> best_rank;
  for (const auto& [id, e] : entries_) {
    if (e.kept) continue;
    const bool shelter = sheltered.contains(id);
    if (shelter && !sheltered_newcomer) continue;
    // Ids grow with arrival, so the first of equal rank is the longest held.
    const std::pair<int, std::size_t> r{!e.device.empty() ? 2
                                        : shelter         ? 0
                                                          : 1,
                                        open_by_peer[e.peer]};
    if (!best || r > best_rank) {
      best = id;
      best_rank = r;
    }
  }
  return best;
}

ConnectionBudget::Verdict ConnectionBudget::judge(const std::string& peer) const {
  if (of(held_, peer) >= limits_.per_peer) return {};
  // A trusted address's newcomer within its allowance adds no stranger.
  const bool sheltered = trusted(peer) && of(unproven_, peer) < limits_.unproven_allowance;
  const bool room = total_ < limits_.total && (sheltered || strangers_ < untrusted_share());
  if (room) return {.admit = true, .evict = std::nullopt};
  const auto evicted = victim(sheltered);
  if (!evicted) return {};
  return {.admit = true, .evict = evicted};
}

ConnectionBudget::Id ConnectionBudget::take(const std::string& peer) {
  const Id id = ++next_id_;
  recount(peer, [&] {
    entries_.emplace(id, Entry{.peer = peer, .device = {}, .kept = false});
    ++held_[peer];
    ++unproven_[peer];
  });
  ++total_;
  return id;
}

namespace {
void take_one(std::map<std::string, std::size_t>& map, const std::string& key) {
  const auto it = map.find(key);
  if (it != map.end() && --it->second == 0) map.erase(it);
}
}  // namespace

void ConnectionBudget::release(Id id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  const Entry e = it->second;
  recount(e.peer, [&] {
    take_one(held_, e.peer);
    if (e.device.empty()) take_one(unproven_, e.peer);
    if (e.kept) take_one(kept_by_device_, e.device);
    entries_.erase(it);
  });
  --total_;
}

bool ConnectionBudget::requested(Id id, const std::string& device) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || device.empty()) return false;
  auto& e = it->second;
  trust(e.peer, device, true);
  if (e.kept) return true;
  recount(e.peer, [&] {
    if (e.device.empty()) take_one(unproven_, e.peer);
    e.device = device;
  });
  auto& kept = kept_by_device_[device];
  if (kept >= limits_.per_device) return false;
  ++kept;
  e.kept = true;
  return true;
}

std::vector<ConnectionBudget::Id> ConnectionBudget::proved_by(const std::string& device) const {
  std::vector<Id> ids;
  for (const auto& [id, e] : entries_) {
    if (e.device == device) ids.push_back(id);
  }
  return ids;
}

void ConnectionBudget::untrust_if_alone(std::map<std::string, Trust>::iterator it) {
  if (!it->second.devices.empty()) return;
  recount(it->first, [&] { trusted_.erase(it); });
}

void ConnectionBudget::forget(const std::string& device) {
  hinted_devices_.erase(device);
  for (auto it = trusted_.begin(); it != trusted_.end();) {
    const auto next = std::next(it);
    if (it->second.devices.erase(device) > 0) untrust_if_alone(it);
    it = next;
  }
}

void ConnectionBudget::hint(const std::string& peer, const std::string& device) {
  hinted_devices_.insert(device);
  trust(peer, device, false);
}

void ConnectionBudget::trust(const std::string& peer, const std::string& device, bool proved) {
  if (proved && hinted_devices_.erase(device) > 0) {
    // A device that proves its token from here was last seen elsewhere before this start only
    // because its address moved: those hints are dropped.
    for (auto it = trusted_.begin(); it != trusted_.end();) {
      const auto next = std::next(it);
      const auto hinted = it->second.devices.find(device);
      if (it->first != peer && hinted != it->second.devices.end() && !hinted->second) {
        it->second.devices.erase(hinted);
        untrust_if_alone(it);
      }
      it = next;
    }
  }
  recount(peer, [&] {
    auto& trust = trusted_[peer];
    auto& by = trust.devices[device];
    by = by || proved;
    trust.last = ++trust_clock_;
  });
  // The addresses remembered are bounded: the one trusted longest ago that holds no connection
  // now is forgotten.
  if (trusted_.size() <= 4 * limits_.total) return;
  auto oldest = trusted_.end();
  for (auto t = trusted_.begin(); t != trusted_.end(); ++t) {
    if (of(held_, t->first) == 0 &&
        (oldest == trusted_.end() || t->second.last < oldest->second.last)) {
      oldest = t;
    }
  }
  if (oldest != trusted_.end()) trusted_.erase(oldest);
}

std::optional<BurstLog::Tally> BurstLog::note(bool evicted, Clock::time_point now) {
  std::optional<Tally> line;
  if (!last_ || now - *last_ >= quiet_) {
    line = current_;
    current_ = {};
  }
  last_ = now;
  ++(evicted ? current_.evicted : current_.refused);
  return line;
}

}  // namespace kelpo::hub

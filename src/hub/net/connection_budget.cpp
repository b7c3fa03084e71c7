#include "hub/net/connection_budget.hpp"

#include <algorithm>

namespace kelpo::hub {

namespace {
constexpr std::size_t kMostNetworkConnections = 512;
constexpr std::size_t kMostPerPeer = 64;
}  // namespace

ConnectionLimits network_connection_limits(std::size_t open_files) {
  const auto total = std::clamp<std::size_t>(open_files / 2, 4, kMostNetworkConnections);
  const auto per_peer = std::clamp<std::size_t>(total / 4, 1, kMostPerPeer);
  return ConnectionLimits{.total = total, .per_peer = per_peer, .per_device = per_peer};
}

std::size_t ConnectionBudget::held_by(const std::string& peer) const {
  const auto it = held_.find(peer);
  return it == held_.end() ? 0 : it->second;
}

std::optional<ConnectionBudget::Id> ConnectionBudget::victim(bool trusted_newcomer) const {
  // The connections that keep no place: those of a device past its share first, then those of
  // the addresses without a token; among them, those of the address holding the most, and of
  // those the longest held.
  std::map<std::string, std::size_t> open_by_peer;
  for (const auto& [id, e] : entries_) {
    if (!e.kept) ++open_by_peer[e.peer];
  }
  auto rank = [&](const Entry& e) {
    const int kind = !e.device.empty() ? 2 : trusted(e.peer) ? 0 : 1;
    return std::pair{kind, open_by_peer[e.peer]};
  };
  std::optional<Id> best;
  std::pair<int, std::size_t> best_rank;
  for (const auto& [id, e] : entries_) {
    if (e.kept) continue;
    // A device's address keeps its connections that proved nothing yet (a register's new one in
    // its handshake) from strangers, but not those past its device's share.
    if (!trusted_newcomer && trusted(e.peer) && e.device.empty()) continue;
    // Ids grow with arrival, so the first of equal rank is the longest held.
    const auto r = rank(e);
    if (!best || r > best_rank) {
      best = id;
      best_rank = r;
    }
  }
  return best;
}

ConnectionBudget::Verdict ConnectionBudget::judge(const std::string& peer) const {
  if (held_by(peer) >= limits_.per_peer) return {};
  const bool device = trusted(peer);
  const bool room = total_ < limits_.total && (device || untrusted_ < untrusted_share());
  if (room) return {.admit = true, .evict = std::nullopt};
  const auto evicted = victim(device);
  if (!evicted) return {};
  return {.admit = true, .evict = evicted};
}

ConnectionBudget::Id ConnectionBudget::take(const std::string& peer) {
  const Id id = ++next_id_;
  entries_.emplace(id, Entry{.peer = peer, .device = {}, .kept = false});
  ++held_[peer];
  ++total_;
  if (!trusted(peer)) ++untrusted_;
  return id;
}

void ConnectionBudget::release(Id id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  const auto& e = it->second;
  const auto held = held_.find(e.peer);
  if (--held->second == 0) held_.erase(held);
  --total_;
  if (!trusted(e.peer)) --untrusted_;
  if (e.kept) {
    const auto kept = kept_by_device_.find(e.device);
    if (--kept->second == 0) kept_by_device_.erase(kept);
  }
  entries_.erase(it);
}

bool ConnectionBudget::requested(Id id, const std::string& device) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || device.empty()) return false;
  auto& e = it->second;
  trust(e.peer);
  if (e.kept) return true;
  e.device = device;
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

void ConnectionBudget::trust(const std::string& peer) {
  const auto [it, added] = trusted_.insert_or_assign(peer, ++trust_clock_);
  if (!added) return;
  untrusted_ -= held_by(peer);
  // The addresses remembered are bounded: the one that presented a token longest ago and holds
  // no connection now is forgotten.
  if (trusted_.size() <= 4 * limits_.total) return;
  auto oldest = trusted_.end();
  for (auto t = trusted_.begin(); t != trusted_.end(); ++t) {
    if (held_by(t->first) == 0 && (oldest == trusted_.end() || t->second < oldest->second)) {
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

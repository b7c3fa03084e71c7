#include "hub/net/connection_budget.hpp"

#include <algorithm>

namespace kelpo::hub {

namespace {
constexpr std::size_t kMostNetworkConnections = 512;
constexpr std::size_t kMostPerPeer = 64;
}  // namespace

ConnectionLimits network_connection_limits(std::size_t open_files) {
  const auto total = std::clamp<std::size_t>(open_files / 2, 4, kMostNetworkConnections);
  return ConnectionLimits{.total = total,
                          .per_peer = std::clamp<std::size_t>(total / 4, 1, kMostPerPeer)};
}

std::size_t ConnectionBudget::held_by(const std::string& peer) const {
  const auto it = held_.find(peer);
  return it == held_.end() ? 0 : it->second;
}

std::optional<ConnectionBudget::Id> ConnectionBudget::victim(bool trusted_newcomer) const {
  // The connections that never sent a request, of the addresses without a token first; among
  // them, those of the address holding the most, and of those the longest held.
  std::map<std::string, std::size_t> idle_by_peer;
  for (const auto& [id, e] : entries_) {
    if (!e.requested) ++idle_by_peer[e.peer];
  }
  std::optional<Id> best;
  auto rank = [&](Id id) {
    const auto& e = entries_.at(id);
    return std::pair{trusted(e.peer) ? 0 : 1, idle_by_peer[e.peer]};
  };
  for (const auto& [id, e] : entries_) {
    if (e.requested || (!trusted_newcomer && trusted(e.peer))) continue;
    // Ids grow with arrival, so the first of equal rank is the longest held.
    if (!best || rank(id) > rank(*best)) best = id;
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
  entries_.emplace(id, Entry{.peer = peer, .requested = false});
  ++held_[peer];
  ++total_;
  if (!trusted(peer)) ++untrusted_;
  return id;
}

void ConnectionBudget::release(Id id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  const auto held = held_.find(it->second.peer);
  if (--held->second == 0) held_.erase(held);
  --total_;
  if (!trusted(it->second.peer)) --untrusted_;
  entries_.erase(it);
}

void ConnectionBudget::requested(Id id) {
  const auto it = entries_.find(id);
  if (it != entries_.end()) it->second.requested = true;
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

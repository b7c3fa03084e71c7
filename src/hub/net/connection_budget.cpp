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

ConnectionBudget::Verdict ConnectionBudget::judge(const std::string& peer) const {
  const auto own = held_by(peer);
  if (own >= limits_.per_peer) return {};
  if (total_ < limits_.total) return {.admit = true, .evict_from = std::nullopt};
  const auto heaviest = std::ranges::max_element(
      held_, [](const auto& a, const auto& b) { return a.second < b.second; });
  // Taking one of the heaviest address's places must leave it at least as many as the newcomer's
  // address then holds; otherwise two addresses would take places from each other for ever.
  if (heaviest == held_.end() || heaviest->second <= own + 1) return {};
  return {.admit = true, .evict_from = heaviest->first};
}

void ConnectionBudget::take(const std::string& peer) {
  ++held_[peer];
  ++total_;
}

void ConnectionBudget::release(const std::string& peer) {
  const auto it = held_.find(peer);
  if (it == held_.end()) return;
  --total_;
  if (--it->second == 0) held_.erase(it);
}

}  // namespace kelpo::hub

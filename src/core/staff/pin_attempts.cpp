#include "core/staff/pin_attempts.hpp"

#include <utility>

namespace kelpo::core {

PinAttempts::Attempt::Attempt(Attempt&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)),
      key_(std::move(other.key_)),
      started_ms_(other.started_ms_) {}

PinAttempts::Attempt::~Attempt() {
  if (table_) table_->finish(key_, started_ms_, Outcome::abandoned);
}

void PinAttempts::Attempt::succeeded() {
  if (auto* table = std::exchange(table_, nullptr)) {
    table->finish(key_, started_ms_, Outcome::success);
  }
}

void PinAttempts::Attempt::failed() {
  if (auto* table = std::exchange(table_, nullptr)) {
    table->finish(key_, started_ms_, Outcome::failure);
  }
}

std::expected<PinAttempts::Attempt, PinAttempts::Refusal> PinAttempts::begin(std::string_view key,
                                                                             std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) {
    if (entries_.size() >= capacity_) make_room(now_ms);
    if (entries_.size() >= capacity_) return std::unexpected(Refusal{kBusyRetryMs});
    it = entries_.emplace(std::string(key), Entry{}).first;
  }
  Entry& e = it->second;
  if (e.locked_until > now_ms) return std::unexpected(Refusal{e.locked_until - now_ms});
  if (e.failures + e.in_flight >= kMaxFailures) return std::unexpected(Refusal{kBusyRetryMs});
  ++e.in_flight;
  e.last_seen = now_ms;
  return Attempt(this, it->first, now_ms);
}

std::optional<std::int64_t> PinAttempts::lock_remaining(std::string_view key,
                                                        std::int64_t now_ms) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(key));
  if (it == entries_.end() || it->second.locked_until <= now_ms) return std::nullopt;
  return it->second.locked_until - now_ms;
}

std::size_t PinAttempts::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void PinAttempts::finish(const std::string& key, std::int64_t started_ms, Outcome outcome) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;  // cannot happen: entries with tries in flight stay
  Entry& e = it->second;
  --e.in_flight;
  switch (outcome) {
    case Outcome::success:
      e.failures = 0;
      e.locked_until = 0;
      break;
    case Outcome::failure:
      if (++e.failures >= kMaxFailures) {
        e.failures = 0;
        e.locked_until = started_ms + kLockMs;
      }
      break;
    case Outcome::abandoned:
      break;
  }
  if (e.in_flight == 0 && e.failures == 0 && e.locked_until == 0) entries_.erase(it);
}

void PinAttempts::make_room(std::int64_t now_ms) {
  std::size_t before = entries_.size();
  std::erase_if(entries_, [now_ms](const auto& kv) {
    const Entry& e = kv.second;
    return e.in_flight == 0 && e.failures == 0 && e.locked_until <= now_ms;
  });
  if (entries_.size() < before) return;
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const Entry& e = it->second;
    if (e.in_flight != 0 || e.locked_until > now_ms) continue;
    if (oldest == entries_.end() || e.last_seen < oldest->second.last_seen) oldest = it;
  }
  if (oldest != entries_.end()) entries_.erase(oldest);
}

}  // namespace kelpo::core

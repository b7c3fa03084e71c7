#include "core/staff/pin_attempts.hpp"

#include <utility>

namespace kelpo::core {

PinAttempts::Attempt::Attempt(Attempt&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)),
      key_(std::move(other.key_)),
      started_ms_(other.started_ms_),
      locks_(other.locks_) {}

PinAttempts::Attempt::~Attempt() {
  if (table_) table_->finish(key_, started_ms_, Outcome::abandoned, locks_);
}

void PinAttempts::Attempt::succeeded() {
  if (auto* table = std::exchange(table_, nullptr)) {
    table->finish(key_, started_ms_, Outcome::success, locks_);
  }
}

std::optional<PinAttempts::Lockout> PinAttempts::Attempt::failed() {
  if (auto* table = std::exchange(table_, nullptr)) {
    return table->finish(key_, started_ms_, Outcome::failure, locks_);
  }
  return std::nullopt;
}

std::int64_t PinAttempts::lock_ms(Locks locks, std::uint32_t count) {
  if (locks == Locks::fixed || count <= 1) return kLockMs;
  std::int64_t ms = kLockMs;
  for (std::uint32_t i = 1; i < count && ms < kMaxLockMs; ++i) ms *= 2;
  return ms < kMaxLockMs ? ms : kMaxLockMs;
}

std::expected<PinAttempts::Attempt, PinAttempts::Refusal> PinAttempts::begin(std::string_view key,
                                                                             std::int64_t now_ms,
                                                                             Locks locks) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) {
    if (entries_.size() >= capacity_) make_room(now_ms);
    if (entries_.size() >= capacity_) {
      return std::unexpected(Refusal{Refusal::Reason::busy, kBusyRetryMs});
    }
    it = entries_.emplace(std::string(key), Entry{}).first;
  }
  Entry& e = it->second;
  if (e.locked_until > now_ms) {
    return std::unexpected(Refusal{Refusal::Reason::locked, e.locked_until - now_ms});
  }
  if (e.failures + e.in_flight >= kMaxFailures) {
    return std::unexpected(Refusal{Refusal::Reason::busy, kBusyRetryMs});
  }
  ++e.in_flight;
  e.last_seen = now_ms;
  return Attempt(this, it->first, now_ms, locks);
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

std::optional<PinAttempts::Lockout> PinAttempts::finish(const std::string& key,
                                                        std::int64_t started_ms, Outcome outcome,
                                                        Locks locks) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end())
    return std::nullopt;  // cannot happen: entries with tries in flight stay
  Entry& e = it->second;
  --e.in_flight;
  std::optional<Lockout> lockout;
  switch (outcome) {
    case Outcome::success:
      e.failures = 0;
      e.locked_until = 0;
      e.lockouts = 0;
      break;
    case Outcome::failure:
      if (++e.failures >= kMaxFailures) {
        e.failures = 0;
        if (locks == Locks::escalating) ++e.lockouts;
        const std::uint32_t count = locks == Locks::escalating ? e.lockouts : 1;
        lockout = Lockout{count, lock_ms(locks, count)};
        e.locked_until = started_ms + lockout->lock_ms;
      }
      break;
    case Outcome::abandoned:
      break;
  }
  if (e.in_flight == 0 && e.failures == 0 && e.locked_until == 0 && e.lockouts == 0) {
    entries_.erase(it);
  }
  return lockout;
}

void PinAttempts::make_room(std::int64_t now_ms) {
  std::size_t before = entries_.size();
  std::erase_if(entries_, [now_ms](const auto& kv) {
    const Entry& e = kv.second;
    return e.in_flight == 0 && e.failures == 0 && e.locked_until <= now_ms && e.lockouts == 0;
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

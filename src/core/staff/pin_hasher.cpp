#include "core/staff/pin_hasher.hpp"

#include <utility>

#include "core/staff/pin.hpp"

namespace kelpo::core::pin {

Hasher::Hasher(Options options)
    : Hasher(std::make_shared<WorkPool>(WorkPool::Options{.threads = options.threads,
                                                          .queue = options.queue,
                                                          .name = "kelpo-pin-hash",
                                                          .on_idle = release_hash_memory,
                                                          .idle_after = options.release_after}),
             options.deadline) {}

Hasher::Hasher(std::shared_ptr<WorkPool> pool, std::chrono::milliseconds deadline)
    : pool_(std::move(pool)), deadline_(deadline) {}

std::expected<std::string, Hasher::Refusal> Hasher::hash(std::string pin) {
  return pool_->run([pin = std::move(pin)] { return hash_pin(pin); }, deadline_);
}

std::expected<bool, Hasher::Refusal> Hasher::verify(std::string pin, std::string stored_hash) {
  return pool_->run(
      [pin = std::move(pin), stored = std::move(stored_hash)] { return verify_pin(pin, stored); },
      deadline_);
}

std::expected<std::optional<std::size_t>, Hasher::Refusal> Hasher::first_match(
    std::string pin, std::vector<std::string> stored_hashes) {
  return pool_->run(
      [pin = std::move(pin), stored = std::move(stored_hashes)] {
        for (std::size_t i = 0; i < stored.size(); ++i) {
          if (verify_pin(pin, stored[i])) return std::optional<std::size_t>(i);
        }
        return std::optional<std::size_t>();
      },
      deadline_);
}

}  // namespace kelpo::core::pin

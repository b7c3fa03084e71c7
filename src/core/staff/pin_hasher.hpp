#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/work_pool.hpp"

namespace kelpo::core::pin {

// PIN hashing on a small pool of its own. Every Argon2 hash of the hub goes through one of
// these, so that a storm of sign-ins or staff changes queues among itself and leaves the
// request threads to everything else, and so that only the pool's threads ever hold Argon2
// memory: one block each, reused through a burst and given back once the pool has rested.
//
// Each call blocks its caller until the answer, or refuses: `busy` at once when the queue is
// full, `timed_out` at the deadline. The hub keeps threads + queue below its handler threads,
// so callers waiting here can never hold them all. hash_pin's Fault reaches the caller as the
// same exception. Safe from any thread; destruction finishes the queued work.
class Hasher {
 public:
  struct Options {
    std::size_t threads = 2;
    std::size_t queue = 4;
    std::chrono::milliseconds deadline{std::chrono::seconds(5)};
    // How long the pool must rest before its threads give their memory back.
    std::chrono::milliseconds release_after{std::chrono::seconds(1)};
  };
  using Refusal = WorkPool::Refusal;

  Hasher() : Hasher(Options{}) {}
  explicit Hasher(Options options);
  // Hashes on a pool made elsewhere (tests hold it full with jobs of their own). The pool's
  // idle call should be release_hash_memory.
  Hasher(std::shared_ptr<WorkPool> pool, std::chrono::milliseconds deadline);

  // hash_pin on the pool.
  std::expected<std::string, Refusal> hash(std::string pin);
  // verify_pin on the pool.
  std::expected<bool, Refusal> verify(std::string pin, std::string stored_hash);
  // The position of the first stored hash the PIN matches, or none; all checked in one job,
  // so one caller's list takes one place in the queue.
  std::expected<std::optional<std::size_t>, Refusal> first_match(
      std::string pin, std::vector<std::string> stored_hashes);

 private:
  std::shared_ptr<WorkPool> pool_;
  std::chrono::milliseconds deadline_;
};

}  // namespace kelpo::core::pin

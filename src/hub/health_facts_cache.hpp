#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>

#include "hub/health_facts.hpp"
#include "store/store_error.hpp"

namespace kelpo::hub {

// Serves the health facts from memory between commits. Every device polls /health, and what it
// reports changes only with a commit that appends to the event log: the sequence itself, the
// setup that names the restaurant; the hub's id never changes once made. `invalidate` is called
// after each such commit (on the committing thread; it never blocks); the next read loads anew.
// Facts without a hub id (one not stored yet) are never kept. Thread-safe.
class HealthFactsCache {
 public:
  using Load = std::function<std::expected<HealthFacts, store::StoreError>()>;

  explicit HealthFactsCache(Load load) : load_(std::move(load)) {}

  void invalidate() { generation_.fetch_add(1, std::memory_order_acq_rel); }

  // The facts as of the last commit: from memory, or loaded when a commit came since. A load
  // the disk refuses gives the last facts loaded, `unread` naming the fault, so that a hub whose
  // disk fails still says who it is; any other failure is the load's error.
  std::expected<HealthFacts, store::StoreError> get();

 private:
  struct Entry {
    std::uint64_t generation;
    HealthFacts facts;
  };

  Load load_;
  std::atomic<std::uint64_t> generation_ = 0;
  std::mutex mutex_;  // guards `cached_` (the pointer, not the entry, which is never changed)
  std::shared_ptr<const Entry> cached_;
};

}  // namespace kelpo::hub

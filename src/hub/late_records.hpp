#pragma once

// What a request printed but could not record, because the disk refused the write that records
// it: kept in memory and written as soon as a write gets through, so that neither a retry of
// the request nor the next start prints it again. Only a process that ends before then leaves
// the jobs owed (printed once more at the next start).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "hub/outbox.hpp"
#include "store/store.hpp"

namespace kelpo::hub {

// Thread-safe. A thread of its own tries again every `every` while anything waits; the
// destructor makes a last try, then stops it. No caller may hold a write transaction of the
// store while it calls `add`'s writes in (`write_now`): each write takes the writer itself.
class LateRecords {
 public:
  using Write = std::function<store::StoreResult<void>(store::db::WriteTransaction& tx)>;

  static constexpr std::chrono::milliseconds kRetryEvery{1000};

  explicit LateRecords(store::Store store, std::chrono::milliseconds every = kRetryEvery);
  ~LateRecords();
  LateRecords(const LateRecords&) = delete;
  LateRecords& operator=(const LateRecords&) = delete;

  // Keeps `write`, the record of `owner`'s request (none for a request without a key), until
  // it commits.
  void add(std::optional<outbox::Owner> owner, Write write);
  // Writes what waits, oldest first, each in a transaction of its own, and stops at the first
  // refusal: answers that refusal, or nothing once none waits.
  store::StoreResult<void> write_now();
  // Whether a record of `owner`'s request still waits.
  bool waits_for(const outbox::Owner& owner) const;
  std::size_t waiting() const;

 private:
  struct Waiting {
    std::optional<outbox::Owner> owner;
    Write write;
  };
  void retry(std::stop_token stop);

  store::Store store_;
  std::chrono::milliseconds every_;
  mutable std::mutex mutex_;  // guards `waiting_`
  std::condition_variable_any added_;
  std::deque<Waiting> waiting_;
  std::mutex writing_;  // one `write_now` at a time, so no record is written twice
  std::jthread thread_;
};

}  // namespace kelpo::hub

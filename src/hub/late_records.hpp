#pragma once

// What a request or a start printed but could not record, because the disk refused the write
// that records it: kept in memory and written as soon as a write gets through, so that neither a
// retry of the request nor the next start prints it again. With a data folder the records also
// wait in a file beside its lock (hub/waiting_records_file.hpp), which the next start reads: a
// hub stopped or killed before the database took them does not print their jobs again either.
// Only a hub that could write neither leaves the jobs owed (printed once more at the next start).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "hub/outbox.hpp"
#include "hub/waiting_records_file.hpp"
#include "store/store.hpp"

namespace kelpo::hub {

// Thread-safe. A thread of its own tries again every `every` while anything waits; the
// destructor makes a last try, then stops it. No caller may hold a write transaction of the
// store while it calls `write_now`: each write takes the writer itself.
class LateRecords {
 public:
  static constexpr std::chrono::milliseconds kRetryEvery{1000};

  // With `folder`, what its file holds for jobs the store still owes waits from the start.
  explicit LateRecords(store::Store store, std::chrono::milliseconds every = kRetryEvery,
                       std::optional<std::filesystem::path> folder = std::nullopt);
  ~LateRecords();
  LateRecords(const LateRecords&) = delete;
  LateRecords& operator=(const LateRecords&) = delete;

  // Keeps the record of what `sent` came to at `at_ms` until it commits.
  void add(outbox::Sent sent, std::int64_t at_ms);
  // Writes what waits, oldest first, each in a transaction of its own, and stops at the first
  // refusal: answers that refusal, or nothing once none waits.
  store::StoreResult<void> write_now();
  // Whether a record of `owner`'s request still waits.
  bool waits_for(const outbox::Owner& owner) const;
  // Whether the outcome of the job `id` waits (it ran).
  bool holds(std::int64_t id) const;
  std::size_t waiting() const;

 private:
  void retry(std::stop_token stop);
  // The file as the records stand; called after every change.
  void save();

  store::Store store_;
  std::chrono::milliseconds every_;
  std::optional<std::filesystem::path> folder_;
  mutable std::mutex mutex_;  // guards `waiting_`
  std::condition_variable_any added_;
  std::deque<LateRecord> waiting_;
  std::mutex writing_;  // one `write_now` at a time, so no record is written twice
  std::mutex saving_;   // one `save` at a time, each of the records as they then stand
  std::jthread thread_;
};

}  // namespace kelpo::hub

#include "hub/late_records.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/thread_name.hpp"
#include "hub/log.hpp"

namespace kelpo::hub {

LateRecords::LateRecords(store::Store store, std::chrono::milliseconds every,
                         std::optional<std::filesystem::path> folder)
    : store_(std::move(store)), every_(every), folder_(std::move(folder)) {
  if (folder_) {
    for (auto& record : load_waiting_records(*folder_, store_)) {
      waiting_.push_back(std::move(record));
    }
    if (!waiting_.empty()) {
      logger()->info("{} print records a stopped hub kept are read", waiting_.size());
      (void)write_now();  // a refusal waits for the thread's turn
    }
    keep_waiting_records_room(*folder_);
  }
  thread_ = std::jthread([this](std::stop_token stop) {
    core::name_this_thread("kelpo-late-rec");
    retry(std::move(stop));
  });
}

LateRecords::~LateRecords() {
  thread_.request_stop();
  thread_.join();
  if (waiting() == 0) return;
  if (auto written = write_now(); !written) {
    if (folder_) {
      logger()->warn("{} print records wait in {} for the next start: {}", waiting(),
                     (*folder_ / kWaitingRecordsFile).string(), written.error().text());
    } else {
      logger()->warn(
          "{} print records were never written, their jobs print again at the next "
          "start: {}",
          waiting(), written.error().text());
    }
  }
}

void LateRecords::add(outbox::Sent sent, std::int64_t at_ms) {
  if (sent.outcomes.empty() && sent.dropped.empty() && sent.pulses_kept.empty()) return;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(LateRecord{std::move(sent), at_ms});
  }
  save();
  added_.notify_all();
}

void LateRecords::save() {
  if (!folder_) return;
  std::lock_guard saving(saving_);
  std::vector<LateRecord> records;
  {
    std::lock_guard lock(mutex_);
    records.assign(waiting_.begin(), waiting_.end());
  }
  if (auto saved = save_waiting_records(*folder_, records); !saved) {
    logger()->warn(
        "cannot keep the waiting print records, their jobs print again at the next "
        "start if the hub stops first: {}",
        saved.error());
  } else if (records.empty()) {
    keep_waiting_records_room(*folder_);
  }
}

store::StoreResult<void> LateRecords::write_now() {
  std::lock_guard writing(writing_);
  std::size_t written = 0;
  const auto wrote = [&]() -> store::StoreResult<void> {
    for (;;) {
      LateRecord record;
      {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) return {};
        record = waiting_.front();
      }
      auto tx = store_.begin();
      if (!tx) return std::unexpected(std::move(tx).error());
      if (auto done = outbox::record(*tx, record.sent, record.at_ms); !done) return done;
      if (auto done = tx->commit(); !done) return done;
      std::lock_guard lock(mutex_);
      waiting_.pop_front();  // only `write_now` removes, and one runs at a time
      ++written;
    }
  }();
  if (written > 0) {
    save();
    logger()->info("{} print records the disk had refused are written", written);
  }
  return wrote;
}

bool LateRecords::waits_for(const outbox::Owner& owner) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(waiting_, [&](const LateRecord& record) {
    const auto owners = record.sent.owners();
    return std::ranges::find(owners, owner) != owners.end();
  });
}

bool LateRecords::holds(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(waiting_, [&](const LateRecord& record) {
    return std::ranges::any_of(record.sent.outcomes,
                               [&](const outbox::Sent::Outcome& o) { return o.id == id; });
  });
}

std::size_t LateRecords::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

void LateRecords::retry(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!added_.wait(lock, stop, [&] { return !waiting_.empty(); })) break;
    // The write was just refused: the next try waits its turn.
    (void)added_.wait_for(lock, stop, every_, [] { return false; });
    if (stop.stop_requested()) break;
    lock.unlock();
    (void)write_now();  // a refusal waits for the next turn
    lock.lock();
  }
}

}  // namespace kelpo::hub

#include "hub/late_records.hpp"

#include <algorithm>
#include <utility>

#include "core/thread_name.hpp"
#include "hub/log.hpp"

namespace kelpo::hub {

LateRecords::LateRecords(store::Store store, std::chrono::milliseconds every)
    : store_(std::move(store)), every_(every) {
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
    logger()->warn(
        "{} print records were never written, their jobs print again at the next "
        "start: {}",
        waiting(), written.error().text());
  }
}

void LateRecords::add(std::optional<outbox::Owner> owner, Write write) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(Waiting{std::move(owner), std::move(write)});
  }
  added_.notify_all();
}

store::StoreResult<void> LateRecords::write_now() {
  std::lock_guard writing(writing_);
  std::size_t written = 0;
  for (;;) {
    Write write;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) break;
      write = waiting_.front().write;
    }
    auto done = [&]() -> store::StoreResult<void> {
      auto tx = store_.begin();
      if (!tx) return std::unexpected(std::move(tx).error());
      if (auto wrote = write(*tx); !wrote) return wrote;
      return tx->commit();
    }();
    if (!done) return done;
    std::lock_guard lock(mutex_);
    waiting_.pop_front();  // only `write_now` removes, and one runs at a time
    ++written;
  }
  if (written > 0) logger()->info("{} print records the disk had refused are written", written);
  return {};
}

bool LateRecords::waits_for(const outbox::Owner& owner) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(waiting_, [&](const Waiting& w) {
    return w.owner && w.owner->caller == owner.caller && w.owner->key == owner.key;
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

#include "hub/start_prints.hpp"

#include <algorithm>
#include <utility>

#include "core/thread_name.hpp"
#include "hub/late_records.hpp"
#include "hub/log.hpp"

namespace kelpo::hub {

StartPrints::StartPrints(store::Store store, std::shared_ptr<devices::BluetoothLink> bluetooth,
                         std::shared_ptr<LateRecords> late, std::int64_t now_ms,
                         const std::optional<std::string>& owing_hub)
    : bluetooth_(std::move(bluetooth)), late_(std::move(late)) {
  auto owed = outbox::owed_at_start(store, owing_hub, late_.get(), now_ms);
  if (!owed) logger()->warn("cannot run the owed print jobs: {}", owed.error().text());
  if (!owed || owed->empty()) {
    ended_ = true;
    return;
  }
  for (const auto& job : *owed) {
    if (!job.caller || !job.key) continue;
    outbox::Owner owner{*job.caller, *job.key};
    if (std::ranges::find(owners_, owner) == owners_.end()) owners_.push_back(std::move(owner));
  }
  thread_ =
      std::thread([this, store = std::move(store), owed = std::move(*owed), now_ms]() mutable {
        core::name_this_thread("kelpo-start-prt");
        run(std::move(store), std::move(owed), now_ms);
      });
}

StartPrints::~StartPrints() {
  if (thread_.joinable()) thread_.join();
}

void StartPrints::run(store::Store store, std::vector<store::outbox::Job> owed,
                      std::int64_t now_ms) {
  auto ran = outbox::run_owed(store, bluetooth_.get(), std::move(owed), now_ms, late_.get());
  if (!ran) logger()->warn("cannot run the owed print jobs: {}", ran.error().text());
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ended_changed_.notify_all();
}

void StartPrints::wait_for(const outbox::Owner& owner) const {
  if (std::ranges::find(owners_, owner) != owners_.end()) wait();
}

void StartPrints::wait() const {
  std::unique_lock lock(mutex_);
  ended_changed_.wait(lock, [&] { return ended_; });
}

}  // namespace kelpo::hub

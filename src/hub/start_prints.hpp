#pragma once

// The print jobs an ended start still owed (hub/outbox.hpp, `owed_at_start`), run on a thread of
// their own while the hub serves: a printer switched off holds its job for the printer deadline
// (30 s for a Bluetooth one), never the hub's first answers. A retry of a request whose jobs are
// among them waits for their outcome before it completes its kept work, so no job runs twice.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub/outbox.hpp"
#include "store/store.hpp"

namespace kelpo::hub {

class StartPrints {
 public:
  // Reads what is owed now (marking another hub's jobs not to print) and starts running it; a
  // store that cannot be read is logged and runs nothing.
  StartPrints(store::Store store, std::shared_ptr<devices::BluetoothLink> bluetooth,
              std::shared_ptr<LateRecords> late, std::int64_t now_ms,
              const std::optional<std::string>& owing_hub);
  // Waits for the run.
  ~StartPrints();
  StartPrints(const StartPrints&) = delete;
  StartPrints& operator=(const StartPrints&) = delete;

  // Returns once the run has ended, at once when it runs no job of `owner`'s request.
  void wait_for(const outbox::Owner& owner) const;
  // Returns once the run has ended.
  void wait() const;

 private:
  void run(store::Store store, std::vector<store::outbox::Job> owed, std::int64_t now_ms);

  std::shared_ptr<devices::BluetoothLink> bluetooth_;
  std::shared_ptr<LateRecords> late_;
  std::vector<outbox::Owner> owners_;  // of the jobs the run prints; fixed before it starts
  mutable std::mutex mutex_;           // guards `ended_`
  mutable std::condition_variable ended_changed_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace kelpo::hub

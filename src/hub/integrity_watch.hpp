#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "store/store.hpp"

namespace kelpo::hub {

// Checks the whole database (store::Store::check_integrity) on a thread of its own each time a
// connection meets a damaged page while none was reported (store::Store::on_damage_found), so
// that the hub reports the damage until a check passes and no longer: a page read torn once by
// a failing cable reads whole again, and the check that finds the file sound clears the report;
// a page that is damaged stays reported until the owner restores a backup. Logs each outcome.
// Stops when destroyed, after the check in progress.
class IntegrityWatch {
 public:
  explicit IntegrityWatch(store::Store store);
  ~IntegrityWatch();
  IntegrityWatch(const IntegrityWatch&) = delete;
  IntegrityWatch& operator=(const IntegrityWatch&) = delete;

 private:
  // Shared with the store's listener, which outlives the watch.
  struct Due {
    std::mutex mutex;
    std::condition_variable wake;
    bool check = false;
    bool stopping = false;
  };

  void run();

  store::Store store_;
  std::shared_ptr<Due> due_;
  std::thread thread_;
};

}  // namespace kelpo::hub

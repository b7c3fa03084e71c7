#include "hub/integrity_watch.hpp"

#include <exception>

#include "hub/log.hpp"

namespace kelpo::hub {

IntegrityWatch::IntegrityWatch(store::Store store)
    : store_(std::move(store)), due_(std::make_shared<Due>()) {
  store_.on_damage_found([weak = std::weak_ptr<Due>(due_)] {
    auto due = weak.lock();
    if (!due) return;
    {
      std::lock_guard lock(due->mutex);
      due->check = true;
    }
    due->wake.notify_one();
  });
  thread_ = std::thread([this] { run(); });
}

IntegrityWatch::~IntegrityWatch() {
  {
    std::lock_guard lock(due_->mutex);
    due_->stopping = true;
  }
  due_->wake.notify_one();
  thread_.join();
}

void IntegrityWatch::run() {
  std::unique_lock lock(due_->mutex);
  while (true) {
    due_->wake.wait(lock, [this] { return due_->check || due_->stopping; });
    if (due_->stopping) return;
    due_->check = false;
    lock.unlock();
    try {
      logger()->warn("a damaged page of the database was met: checking the whole database");
      auto checked = store_.check_integrity();
      if (!checked) {
        logger()->error("cannot check the database: {}", checked.error().text());
      } else if (*checked == "ok") {
        logger()->info("the database passed its integrity check");
      } else {
        logger()->error("the database failed its integrity check: {}", *checked);
      }
    } catch (const std::exception& e) {
      logger()->error("cannot check the database: {}", e.what());
    }
    lock.lock();
  }
}

}  // namespace kelpo::hub

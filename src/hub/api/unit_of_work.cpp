#include "hub/api/unit_of_work.hpp"
#include "store/store.hpp"

#include <algorithm>

#include "core/fault.hpp"
#include "hub/cause_line.hpp"
#include "hub/errors/common.hpp"
#include "store/outbox.hpp"
#include "store/try.hpp"

namespace kelpo::hub {

bool succeeded(const Response& answer) { return answer.status >= 200 && answer.status <= 299; }

UnitOfWork::UnitOfWork(const store::Store* store)
    : store_(store), reads_held_at_start_(store ? store->pool().held_by_this_thread() : 0) {}

store::StoreResult<store::db::WriteTransaction*> UnitOfWork::write() {
  if (tx_) return &*tx_;
  if (store_ == nullptr) core::fault("a request wrote on a hub without a store");
  auto begun = store_->begin();
  if (!begun) return std::unexpected(std::move(begun).error());
  tx_.emplace(std::move(*begun));
  step_in_open_ = false;
  if (step_ != nullptr && !step_committed_) {
    if (auto joined = step_->begun(*tx_); !joined) {
      tx_.reset();
      return std::unexpected(std::move(joined).error());
    }
    step_in_open_ = true;
  }
  return &*tx_;
}

void UnitOfWork::check_no_read_held() const {
  if (store_ != nullptr && store_->pool().held_by_this_thread() > reads_held_at_start_) {
    core::fault("a read connection was held across the request's commit");
  }
}

store::StoreResult<void> UnitOfWork::commit_open() {
  check_no_read_held();
  auto done = tx_->commit();
  tx_.reset();  // rolled back, when the commit failed
  if (!done) return std::unexpected(std::move(done).error());
  if (step_in_open_) step_committed_ = true;
  return {};
}

store::StoreResult<void> UnitOfWork::commit_now() {
  if (!tx_) return {};
  return commit_open();
}

void UnitOfWork::rollback() { tx_.reset(); }

void UnitOfWork::keep_answer_alone(const Response& answer) {
  auto kept = [&]() -> store::StoreResult<void> {
    KELPO_TRY_ASSIGN(auto tx, store_->begin());
    KELPO_TRY(step_->answered(tx, answer));
    check_no_read_held();
    return tx.commit();
  }();
  // The handler's work stands, committed or never written: answering 500 now would invite a
  // retry that does it twice. The caller gets the real answer; the claim, if it committed,
  // stays in flight until taken over.
  if (!kept) write_cause_line("store error: ", kept.error().text());
}

Response UnitOfWork::finish_owing(Response answer, devices::BluetoothLink* bluetooth,
                                  std::int64_t now_ms) {
  std::optional<outbox::Owner> owner;
  if (step_ != nullptr) owner = step_->owner();
  std::vector<store::outbox::Job> jobs;
  auto committed = [&]() -> store::StoreResult<void> {
    KELPO_TRY_ASSIGN(auto* tx, write());
    for (const auto& owed : owed_) {
      auto job = outbox::new_job(owed);
      KELPO_TRY_ASSIGN(const auto id, store::outbox::add(*tx, owner, job, now_ms));
      store::outbox::Job kept;
      static_cast<store::outbox::NewJob&>(kept) = std::move(job);
      kept.id = id;
      if (owner) {
        kept.caller = owner->caller;
        kept.key = owner->key;
      }
      kept.created_at = now_ms;
      jobs.push_back(std::move(kept));
    }
    if (owner)
      KELPO_TRY(store::outbox::keep_answer(*tx, *owner, answer.status, answer.body, now_ms));
    return commit_open();
  }();
  owed_.clear();
  if (!committed) {
    rollback();
    return error::map_store_error(committed.error());
  }
  work_kept_ = owner.has_value();
  const auto sent = outbox::send(jobs, bluetooth, outbox::Attended::yes, now_ms);
  std::vector<core::PrintFailure> failures;
  for (const auto& outcome : sent.outcomes) {
    if (outcome.failure) failures.push_back(*outcome.failure);
  }
  std::ranges::stable_sort(failures, {}, &core::PrintFailure::printer_name);
  answer.body = outbox::complete(std::move(answer.body), failures);
  // The answer and the jobs' end in one transaction: a stop before it leaves the claim in
  // flight with the work kept, and the retry prints again only what it finds still owed.
  auto kept = [&]() -> store::StoreResult<void> {
    KELPO_TRY_ASSIGN(auto tx, store_->begin());
    if (owner) {
      KELPO_TRY(step_->answered(tx, answer));
      KELPO_TRY(store::outbox::forget(tx, *owner));
    } else {
      KELPO_TRY(outbox::record(tx, sent, now_ms));
    }
    check_no_read_held();
    return tx.commit();
  }();
  // The work stands and printed: the caller gets its answer; a retry completes the kept one.
  if (!kept) write_cause_line("store error: ", kept.error().text());
  return answer;
}

Response UnitOfWork::finish(Response answer, devices::BluetoothLink* bluetooth,
                            std::int64_t now_ms) {
  if (!succeeded(answer)) {
    owed_.clear();
    rollback();
    return answer;
  }
  if (!owed_.empty()) return finish_owing(std::move(answer), bluetooth, now_ms);
  if (!tx_) {
    if (step_ != nullptr) keep_answer_alone(answer);
    return answer;
  }
  auto done = [&]() -> store::StoreResult<void> {
    if (step_ != nullptr) {
      if (auto kept = step_->answered(*tx_, answer); !kept) {
        rollback();
        return kept;
      }
    }
    return commit_open();
  }();
  // Nothing of the request's last transaction stands, so the caller may safely try again.
  if (!done) return error::map_store_error(done.error());
  return answer;
}

}  // namespace kelpo::hub

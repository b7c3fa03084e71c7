#include "hub/api/unit_of_work.hpp"
#include "store/store.hpp"

#include <algorithm>

#include "core/fault.hpp"
#include "hub/cause_line.hpp"
#include "hub/errors/common.hpp"
#include "hub/late_records.hpp"
#include "hub/outbox.hpp"
#include "store/outbox.hpp"
#include "store/try.hpp"

namespace kelpo::hub {

bool succeeded(const Response& answer) { return answer.status >= 200 && answer.status <= 299; }

namespace {

bool server_error(const Response& answer) { return answer.status >= 500 && answer.status <= 599; }

}  // namespace

UnitOfWork::UnitOfWork(const store::Store* store)
    : store_(store), reads_held_at_start_(store ? store->pool().held_by_this_thread() : 0) {}

// Here, where an owed job is whole: the header only names it.
UnitOfWork::~UnitOfWork() = default;

void UnitOfWork::owe(outbox::Owed job) { owed_.push_back(std::move(job)); }

store::StoreResult<store::db::Connection*> UnitOfWork::read() {
  if (!read_) {
    if (store_ == nullptr) core::fault("a request read on a hub without a store");
    auto lease = store_->acquire();
    if (!lease) return std::unexpected(std::move(lease).error());
    read_.emplace(std::move(*lease));
  }
  return &read_->connection();
}

store::StoreResult<store::db::OwnedWriteTransaction> UnitOfWork::begin() {
  const auto opened = seal_.open();
  return store_->begin(reads_held_at_start_);
}

std::optional<store::db::PooledConnection> UnitOfWork::take_read() {
  std::optional<store::db::PooledConnection> taken;
  if (read_) taken.emplace(std::move(*read_));
  read_.reset();
  return taken;
}

store::StoreResult<store::db::WriteTransaction*> UnitOfWork::write() {
  read_.reset();
  if (tx_) return &tx_->handle();
  if (store_ == nullptr) core::fault("a request wrote on a hub without a store");
  auto begun = begin();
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
  return &tx_->handle();
}

store::StoreResult<void> UnitOfWork::write_apart(
    const std::function<store::StoreResult<void>(store::db::WriteTransaction&)>& step) {
  if (tx_) core::fault("a write apart would commit the request's open writes");
  KELPO_TRY_ASSIGN(auto* tx, write());
  if (auto done = step(*tx); !done) {
    rollback();
    return done;
  }
  return commit_open();
}

store::StoreResult<bool> UnitOfWork::attempt(
    const std::function<bool(store::db::WriteTransaction&)>& step) {
  KELPO_TRY(write());
  KELPO_TRY_ASSIGN(const bool kept, tx_->attempt(step));
  return kept;
}

store::StoreResult<void> UnitOfWork::commit_open() {
  auto done = tx_->commit();
  tx_.reset();  // rolled back, when the commit failed
  if (!done) return std::unexpected(std::move(done).error());
  if (step_in_open_) step_committed_ = true;
  return {};
}

void UnitOfWork::rollback() {
  read_.reset();
  tx_.reset();
}

void UnitOfWork::clear_owed() {
  owed_.clear();
  effects_.clear();
  answer_steps_.clear();
}

void UnitOfWork::run_effects() {
  auto effects = std::move(effects_);
  effects_.clear();
  for (auto& effect : effects) effect();
}

void UnitOfWork::keep_answer_alone(const Response& answer) {
  auto kept = [&]() -> store::StoreResult<void> {
    KELPO_TRY_ASSIGN(auto tx, begin());
    KELPO_TRY(step_->answered(tx, answer));
    return tx.commit();
  }();
  // The handler's work stands, committed or never written: answering 500 now would invite a
  // retry that does it twice. The caller gets the real answer; the claim, if it committed,
  // stays in flight until taken over.
  if (!kept) write_cause_line("store error: ", kept.error().text());
}

Response UnitOfWork::finish_before_answer(Response answer, const Ending& ending) {
  std::optional<outbox::Owner> owner;
  if (step_ != nullptr) owner = step_->owner();
  const std::int64_t now_ms = ending.now_ms;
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
  auto steps = std::move(answer_steps_);
  answer_steps_.clear();
  if (!committed) {
    effects_.clear();
    rollback();
    return error::map_store_error(committed.error());
  }
  work_kept_ = owner.has_value();
  run_effects();
  const auto sent = outbox::send(jobs, ending.bluetooth, outbox::Attended::yes, now_ms);
  std::vector<core::PrintFailure> failures;
  for (const auto& outcome : sent.outcomes) {
    if (outcome.failure) failures.push_back(*outcome.failure);
  }
  std::ranges::stable_sort(failures, {}, &core::PrintFailure::printer_name);
  answer = outbox::completed(ending.complete, std::move(answer), failures);
  for (auto& step : steps) answer = step(std::move(answer));
  // The answer and the jobs' end in one transaction: a stop before it leaves the claim in
  // flight with the work kept, and the retry prints again only what it finds still owed. A
  // server error is not kept: the layer gives the claim up, and a retry runs afresh.
  // Nothing kept and nothing run (a route without a key whose answer a step gave): no write.
  if (!owner && jobs.empty()) return answer;
  auto kept = [&]() -> store::StoreResult<void> {
    KELPO_TRY_ASSIGN(auto tx, begin());
    if (owner) {
      if (!server_error(answer)) KELPO_TRY(step_->answered(tx, answer));
      KELPO_TRY(store::outbox::forget(tx, *owner));
    } else {
      KELPO_TRY(outbox::record(tx, sent, now_ms));
    }
    return tx.commit();
  }();
  if (kept && server_error(answer)) work_kept_ = false;
  // The work stands and printed: the caller gets its answer; a retry completes the kept one.
  if (!kept) {
    write_cause_line("store error: ", kept.error().text());
    // What printed is written as soon as the disk takes it: the jobs are then done, and neither
    // a retry (which completes the kept answer from them) nor a start runs them again.
    if (ending.late != nullptr) ending.late->add(sent, now_ms);
  }
  return answer;
}

Response UnitOfWork::finish(Response answer, const Ending& ending) {
  read_.reset();
  if (!succeeded(answer)) {
    clear_owed();
    rollback();
    return answer;
  }
  if (!owed_.empty() || !answer_steps_.empty()) {
    if (!ending.before_answer) {
      core::fault("a route that commits with its answer owed work after its commit");
    }
    return finish_before_answer(std::move(answer), ending);
  }
  if (!tx_) {
    if (step_ != nullptr) keep_answer_alone(answer);
    run_effects();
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
  if (!done) {
    effects_.clear();
    return error::map_store_error(done.error());
  }
  run_effects();
  return answer;
}

}  // namespace kelpo::hub

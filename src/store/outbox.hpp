#pragma once

// Work a request committed before its answer (tables `committed_answer` and `outbox`): the
// answer as it stood at that commit and the print jobs it owes, written in that commit, and
// each job's outcome once it has run. A request's rows go once its answer is stored.
//
// Reads run on any connection; writes take the writer's transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "store/db/connection.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::outbox {

// The request a row belongs to: its caller and Idempotency-Key.
struct Owner {
  std::string caller;
  std::string key;

  bool operator==(const Owner&) const = default;
};

// Both kept as their texts (`json::to_text`).
enum class Kind { ticket, receipt, bill, drawer };
constexpr auto describe(core::json::For<Kind>) {
  return core::json::enumeration<Kind>("OutboxKind", {"ticket", "receipt", "bill", "drawer"});
}

enum class State { owed, done, failed, dropped };
constexpr auto describe(core::json::For<State>) {
  return core::json::enumeration<State>("OutboxState", {"owed", "done", "failed", "dropped"});
}

struct NewJob {
  Kind kind = Kind::ticket;
  std::string printer_id;
  std::string printer_name;
  std::string printer_kind;
  std::string printer_address;
  std::vector<std::uint8_t> bytes;
  // A receipt whose bytes carry the drawer pulse, without it.
  std::optional<std::vector<std::uint8_t>> unattended_bytes;
};

// A job as kept: what was owed, with its row, owner and outcome.
struct Job : NewJob {
  std::int64_t id = 0;
  std::optional<std::string> caller;
  std::optional<std::string> key;
  State state = State::owed;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::int64_t created_at = 0;
};

struct KeptAnswer {
  std::int64_t status = 0;
  std::string body;
};

// Keeps the answer of `owner`'s request as it stands at its commit.
StoreResult<void> keep_answer(db::WriteTransaction& tx, const Owner& owner, std::int64_t status,
                              std::string_view body, std::int64_t now_ms);
// The answer `keep_answer` kept, if any.
StoreResult<std::optional<KeptAnswer>> kept_answer(db::Connection& db, const Owner& owner);

// Adds a job owed by `owner`'s request (none: a request without a key); answers its id.
StoreResult<std::int64_t> add(db::WriteTransaction& tx, const std::optional<Owner>& owner,
                              const NewJob& job, std::int64_t now_ms);
// The jobs of `owner`'s request, in the order they were added.
StoreResult<std::vector<Job>> jobs_of(db::Connection& db, const Owner& owner);
// Every job still owed, in the order they were added.
StoreResult<std::vector<Job>> owed(db::Connection& db);
// The jobs still owed among `ids`.
StoreResult<std::vector<Job>> owed_among(db::Connection& db, const std::vector<std::int64_t>& ids);

// Records a job's outcome, only while it is owed; false when it no longer was.
StoreResult<bool> record(db::WriteTransaction& tx, std::int64_t id, State state,
                         std::optional<std::string_view> error_code,
                         std::optional<std::string_view> error_message, std::int64_t now_ms);

// Forgets `owner`'s kept answer and jobs, once its answer is stored.
StoreResult<void> forget(db::WriteTransaction& tx, const Owner& owner);
// Forgets a job that belongs to no request once it has an outcome.
StoreResult<void> forget_job(db::WriteTransaction& tx, std::int64_t id);

}  // namespace kelpo::store::outbox

#include "store/outbox.hpp"

#include <utility>

#include "core/fault.hpp"
#include "store/try.hpp"

namespace kelpo::store::outbox {

namespace {

struct JobRow {
  std::int64_t id = 0;
  std::optional<std::string> caller;
  std::optional<std::string> key;
  std::string kind;
  std::string printer_id;
  std::string printer_name;
  std::string printer_kind;
  std::string printer_address;
  std::vector<std::uint8_t> bytes;
  std::optional<std::vector<std::uint8_t>> unattended_bytes;
  std::string state;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::int64_t created_at = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("caller", r.caller);
    visit("key", r.key);
    visit("kind", r.kind);
    visit("printer_id", r.printer_id);
    visit("printer_name", r.printer_name);
    visit("printer_kind", r.printer_kind);
    visit("printer_address", r.printer_address);
    visit("bytes", r.bytes);
    visit("unattended_bytes", r.unattended_bytes);
    visit("state", r.state);
    visit("error_code", r.error_code);
    visit("error_message", r.error_message);
    visit("created_at", r.created_at);
  }
};

struct AnswerRow {
  std::int64_t status = 0;
  std::vector<std::uint8_t> body;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("status", r.status);
    visit("body", r.body);
  }
};

#define KELPO_OUTBOX_COLUMNS                                                                 \
  "SELECT id, caller, key, kind, printer_id, printer_name, printer_kind, printer_address,\n" \
  "       bytes, unattended_bytes, state, error_code, error_message, created_at\n"

// A kept text that names no value is a broken row, not a job to guess at.
template <class E>
E stored(std::string_view text) {
  if (auto value = core::json::from_text<E>(text)) return *value;
  core::fault("an outbox row of an unknown kind or state");
}

Job job_of(JobRow row) {
  Job job;
  job.kind = stored<Kind>(row.kind);
  job.printer_id = std::move(row.printer_id);
  job.printer_name = std::move(row.printer_name);
  job.printer_kind = std::move(row.printer_kind);
  job.printer_address = std::move(row.printer_address);
  job.bytes = std::move(row.bytes);
  job.unattended_bytes = std::move(row.unattended_bytes);
  job.id = row.id;
  job.caller = std::move(row.caller);
  job.key = std::move(row.key);
  job.state = stored<State>(row.state);
  job.error_code = std::move(row.error_code);
  job.error_message = std::move(row.error_message);
  job.created_at = row.created_at;
  return job;
}

std::vector<Job> jobs_from(std::vector<JobRow> rows) {
  std::vector<Job> jobs;
  jobs.reserve(rows.size());
  for (auto& row : rows) jobs.push_back(job_of(std::move(row)));
  return jobs;
}

db::Blob blob_of(std::string_view bytes) {
  return db::Blob{{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}};
}

}  // namespace

StoreResult<void> keep_answer(db::WriteTransaction& tx, const Owner& owner, std::int64_t status,
                              std::string_view body, std::int64_t now_ms) {
  KELPO_TRY(tx.query("INSERT INTO committed_answer (caller, key, status, body, created_at)\n"
                     "VALUES (?, ?, ?, ?, ?)\n"
                     "ON CONFLICT (caller, key) DO UPDATE SET status = excluded.status,\n"
                     "  body = excluded.body, created_at = excluded.created_at",
                     owner.caller, owner.key, status, blob_of(body), now_ms)
                .execute());
  return {};
}

StoreResult<std::optional<KeptAnswer>> kept_answer(db::Connection& db, const Owner& owner) {
  KELPO_TRY_ASSIGN(auto row, db.query("SELECT status, body FROM committed_answer\n"
                                      " WHERE caller = ? AND key = ?",
                                      owner.caller, owner.key)
                                 .fetch_optional<AnswerRow>());
  if (!row) return std::optional<KeptAnswer>();
  return std::optional<KeptAnswer>(
      KeptAnswer{row->status, std::string(row->body.begin(), row->body.end())});
}

StoreResult<std::int64_t> add(db::WriteTransaction& tx, const std::optional<Owner>& owner,
                              const NewJob& job, std::int64_t now_ms) {
  std::optional<std::string_view> caller;
  std::optional<std::string_view> key;
  if (owner) {
    caller = owner->caller;
    key = owner->key;
  }
  std::optional<db::Blob> unattended;
  if (job.unattended_bytes) unattended = db::Blob{*job.unattended_bytes};
  KELPO_TRY_ASSIGN(
      const auto id,
      tx.query("INSERT INTO outbox (caller, key, kind, printer_id, printer_name,\n"
               "  printer_kind, printer_address, bytes, unattended_bytes, created_at)\n"
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
               caller, key, core::json::to_text(job.kind), job.printer_id, job.printer_name,
               job.printer_kind, job.printer_address, db::Blob{job.bytes}, unattended, now_ms)
          .fetch_scalar<std::int64_t>());
  return id;
}

StoreResult<std::vector<Job>> jobs_of(db::Connection& db, const Owner& owner) {
  KELPO_TRY_ASSIGN(auto rows,
                   db.query(KELPO_OUTBOX_COLUMNS "  FROM outbox WHERE caller = ? AND key = ?"
                                                 " ORDER BY id",
                            owner.caller, owner.key)
                       .fetch_all<JobRow>());
  return jobs_from(std::move(rows));
}

StoreResult<std::vector<Job>> owed(db::Connection& db) {
  KELPO_TRY_ASSIGN(auto rows,
                   db.query(KELPO_OUTBOX_COLUMNS "  FROM outbox WHERE state = 'owed' ORDER BY id")
                       .fetch_all<JobRow>());
  return jobs_from(std::move(rows));
}

StoreResult<std::vector<Job>> owed_among(db::Connection& db, const std::vector<std::int64_t>& ids) {
  std::vector<Job> jobs;
  for (const std::int64_t id : ids) {
    KELPO_TRY_ASSIGN(
        auto row, db.query(KELPO_OUTBOX_COLUMNS "  FROM outbox WHERE id = ? AND state = 'owed'", id)
                      .fetch_optional<JobRow>());
    if (row) jobs.push_back(job_of(std::move(*row)));
  }
  return jobs;
}

StoreResult<bool> record(db::WriteTransaction& tx, std::int64_t id, State state,
                         std::optional<std::string_view> error_code,
                         std::optional<std::string_view> error_message, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto changed,
                   tx.query("UPDATE outbox SET state = ?, error_code = ?, error_message = ?,\n"
                            "  finished_at = ? WHERE id = ? AND state = 'owed'",
                            core::json::to_text(state), error_code, error_message, now_ms, id)
                       .execute());
  return changed == 1;
}

StoreResult<void> forget(db::WriteTransaction& tx, const Owner& owner) {
  KELPO_TRY(tx.query("DELETE FROM outbox WHERE caller = ? AND key = ?", owner.caller, owner.key)
                .execute());
  KELPO_TRY(
      tx.query("DELETE FROM committed_answer WHERE caller = ? AND key = ?", owner.caller, owner.key)
          .execute());
  return {};
}

StoreResult<void> forget_job(db::WriteTransaction& tx, std::int64_t id) {
  KELPO_TRY(tx.query("DELETE FROM outbox WHERE id = ? AND caller IS NULL", id).execute());
  return {};
}

}  // namespace kelpo::store::outbox

#pragma once

// The ceiling of a write benchmark made of the hub's own statements: a recorder notes every
// statement that runs on the SQLite connections it is attached to, with the values bound to it,
// and a replay runs that same list again on a raw connection, inside one transaction, with
// prepared statements kept for the whole run. Ids that the recorded work made (UUIDv7 texts
// stamped at or after the recording began) are replaced by fresh ones on every pass, also inside
// longer texts and blobs (event payloads, stored answers, paths), so unique keys hold. A pass may
// also move the work in time: every recorded time (an integer within the recording's span, also
// as a 13-digit number inside a text or blob) is shifted, and the fresh ids are stamped at their
// shifted times, so a history of many days can be written from one recorded order.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace kelpo::bench {

struct SqlValue {
  enum class Kind { null, integer, real, text, blob };
  Kind kind = Kind::null;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text or blob
};

struct RecordedStatement {
  std::string sql;               // as prepared, with its parameters
  std::vector<SqlValue> params;  // by parameter number, from 1
};

// Attach it to connections (any thread), then start() and stop() around the work. Transaction
// control (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE), PRAGMAs and trigger bodies are not
// recorded. A recorder must outlive the connections it is attached to.
class SqlRecorder {
 public:
  void attach(sqlite3* db);
  void start();
  // How many statements were recorded since start(): a mark between two pieces of the work.
  std::size_t recorded();
  std::vector<RecordedStatement> stop();
  // Where the recorded work committed a write transaction, as positions in the list: a replay's
  // `commits_at` that commits as the work did.
  std::vector<std::size_t> write_commits();

 private:
  static int on_trace(unsigned type, void* self, void* statement, void* sql);
  std::mutex mutex_;
  bool recording_ = false;
  std::vector<RecordedStatement> statements_;
  std::vector<std::size_t> write_commits_;
};

// Runs the recorded list on `db` (kept open by the caller). Throws std::runtime_error when a
// statement cannot be prepared or fails.
class SqlReplay {
 public:
  // `commits_at` lists the statement positions (as SqlRecorder::recorded() gave them) where a
  // pass commits and begins again, so a pass runs one transaction per piece of the work.
  // `until_ms` closes the recording's span: times within [since_ms, until_ms] move with a pass's
  // shift; 0 leaves every time as recorded. `pinned_ids` are ids made before the recording (a
  // shift, say) that a pass writes as set_pinned last set them, also inside longer texts;
  // until then, as recorded.
  SqlReplay(sqlite3* db, const std::vector<RecordedStatement>& statements, std::int64_t since_ms,
            std::vector<std::size_t> commits_at = {}, std::int64_t until_ms = 0,
            std::vector<std::string> pinned_ids = {});
  ~SqlReplay();
  SqlReplay(const SqlReplay&) = delete;
  SqlReplay& operator=(const SqlReplay&) = delete;

  // One pass: BEGIN IMMEDIATE, every statement stepped to its end (with COMMIT and BEGIN
  // IMMEDIATE again at each of `commits_at`), COMMIT.
  void run();
  // One pass inside a transaction the caller holds (no BEGIN, COMMIT nor `commits_at`), its
  // times moved by `shift_ms`: many passes at once build a history quickly.
  void run_inside(std::int64_t shift_ms);
  // Calls `before` before each BEGIN IMMEDIATE of run() (the hub's writer restarts a long log
  // there).
  void before_each_transaction(std::function<void()> before);
  // Asked at each commit point of run(), the end of a pass included: true keeps the transaction
  // open for the piece that follows (also the next pass's first), as the hub's writer groups the
  // requests waiting for it into one commit. finish() commits what is left open.
  void group_with_next(std::function<bool()> joins);
  void finish();
  // What the `n`-th of `pinned_ids` stands for from the next pass on.
  void set_pinned(std::size_t n, std::string value);
  std::size_t statements() const;
  std::size_t fresh_ids() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelpo::bench

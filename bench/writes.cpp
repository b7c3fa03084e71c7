// Write figures of the hub against a ceiling measured in the same run: raw SQLite running, one
// transaction at a time on one connection with prepared statements, the statements a rename of a
// staff member makes (read the member, update it, read it back, append the event, write the
// audit row), and then `kelpo hub` (a child process) answering PATCH /staff/{id} with a new name
// and role (no PIN: no hashing) under wrk -t4 at 16 and 64 connections.
// Then a POST, which meets the idempotency layer: POST /categories, each request with a fresh
// Idempotency-Key, against its own ceiling: the statements one such POST ran (recorded through
// the hub's router in process, the key's look-up, claim and stored answer included) replayed on
// raw SQLite, committing where the hub committed.
// Usage: kelpo_bench_writes [seconds=10]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/id.hpp"
#include "support/hub_process.hpp"
#include "support/order_flow.hpp"
#include "support/patch_staff.hpp"
#include "support/raw_database.hpp"
#include "support/sql_replay.hpp"
#include "support/wrk.hpp"

using namespace kelpo::bench;
using Clock = std::chrono::steady_clock;

namespace {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement& text(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& integer(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& null(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // Steps to the end, reading every column of every row as the store's row reader would.
  void run() {
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt_); ++c) {
        if (sqlite3_column_type(stmt_, c) == SQLITE_TEXT) (void)sqlite3_column_text(stmt_, c);
      }
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

double raw_sqlite(const std::filesystem::path& file, const std::string& member, int seconds) {
  sqlite3* db = open_raw_database(file);
  long done = 0;
  {
    Statement begin(db, "BEGIN IMMEDIATE");
    Statement commit(db, "COMMIT");
    Statement get(db,
                  "SELECT s.id, s.name, s.role, s.active, s.station_id, st.name AS station_name,\n"
                  "       s.created_at, s.updated_at\n"
                  "  FROM staff s LEFT JOIN station st ON st.id = s.station_id\n"
                  " WHERE s.id = ? AND s.archived_at IS NULL");
    Statement update(db,
                     "UPDATE staff SET name = ?, role = ?, active = ?, station_id = ?,"
                     " pin_hash = COALESCE(?, pin_hash), updated_at = ? WHERE id = ?");
    Statement event(db,
                    "INSERT INTO event (id, type, entity, entity_id, payload, device_id, "
                    "staff_id, created_at)\n"
                    "         VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
                    "         RETURNING seq");
    Statement audit(db,
                    "INSERT INTO audit_log (id, action, staff_id, approved_by, entity,"
                    " entity_id, details, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    const auto start = Clock::now();
    while (Clock::now() < end) {
      const std::int64_t now = kelpo::core::id::now_ms();
      const std::string name = "Bench Cashier " + std::to_string(done);
      const std::string role = done % 2 == 0 ? "cashier" : "waiter";
      begin.run();
      get.text(1, member).run();
      update.text(1, name).text(2, role).integer(3, 1).null(4).null(5).integer(6, now).text(7,
                                                                                            member);
      update.run();
      get.text(1, member).run();
      const std::string payload = R"({"active":true,"createdAt":1700000000000,"id":")" + member +
                                  R"(","name":")" + name + R"(","role":")" + role +
                                  R"(","stationId":null,"stationName":null,"updatedAt":)" +
                                  std::to_string(now) + "}";
      event.text(1, kelpo::core::id::new_id())
          .text(2, "staff.updated")
          .text(3, "staff")
          .text(4, member)
          .text(5, payload)
          .null(6)
          .text(7, member)
          .integer(8, now)
          .run();
      const std::string details = R"({"active":null,"area":null,"name":")" + name +
                                  R"(","pinChanged":false,"role":")" + role + "\"}";
      audit.text(1, kelpo::core::id::new_id())
          .text(2, "staff.updated")
          .text(3, member)
          .null(4)
          .text(5, "staff")
          .text(6, member)
          .text(7, details)
          .integer(8, now)
          .run();
      commit.run();
      ++done;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_close_v2(db);
    return done / elapsed;
  }
}

std::string category_body(const std::string& tag) {
  return R"({"name":"Bench category )" + tag + "\"}";
}

// POST /categories with a key of its own on every request: each wrk thread numbers its
// requests under a tag that setup() gave it.
std::filesystem::path write_post_script(const std::filesystem::path& folder) {
  const auto path = folder / "post_category.lua";
  std::ofstream out(path);
  out << "wrk.method = \"POST\"\n"
         "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
         "local made = 0\n"
         "function setup(thread)\n"
         "  made = made + 1\n"
         "  thread:set(\"tag\", made)\n"
         "end\n"
         "local n = 0\n"
         "request = function()\n"
         "  n = n + 1\n"
         "  local key = tag .. \"-\" .. n\n"
         "  local headers = {}\n"
         "  for name, value in pairs(wrk.headers) do headers[name] = value end\n"
         "  headers[\"Idempotency-Key\"] = key\n"
         "  return wrk.format(nil, \"/api/v1/categories\", headers,\n"
         "                    '{\"name\":\"Bench category ' .. key .. '\"}')\n"
         "end\n";
  return path;
}

struct PostCeiling {
  double per_second = 0;
  std::size_t statements = 0;
  std::size_t transactions = 0;
};

// The statements of one POST /categories, recorded in process, replayed on raw SQLite.
PostCeiling raw_post(const std::filesystem::path& dir, const SeededStaff& staff, int seconds) {
  SqlRecorder recorder;
  std::vector<RecordedStatement> statements;
  std::vector<std::size_t> commits;
  std::int64_t since_ms = 0;
  {
    RecordedRouter router(dir, recorder);
    const ApiHeaders warm = {{"Idempotency-Key", "warm"}, {"X-Staff-Session", staff.session_token}};
    parsed(router.call("POST", "/categories", category_body("warm"), warm), 201, "category");
    since_ms = kelpo::core::id::now_ms();
    recorder.start();
    parsed(
        router.call("POST", "/categories", category_body("recorded"), keyed(staff.session_token)),
        201, "category");
    commits = recorder.write_commits();
    statements = recorder.stop();
  }
  sqlite3* db = open_raw_database(dir / "kelpo.db");
  long done = 0;
  double elapsed = 0;
  {
    SqlReplay replay(db, statements, since_ms, commits);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      replay.run();
      ++done;
    }
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  sqlite3_close_v2(db);
  return {done / elapsed, statements.size(), commits.size() + 1};
}

}  // namespace

int main(int argc, char** argv) try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines show as they come, also through a pipe
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;

  TempFolder raw_dir("writes-raw");
  SeededStaff raw_staff;
  seed_store(raw_dir.path(), [&](kelpo::store::Store& s) { raw_staff = seed_staff(s); });
  const double ceiling = raw_sqlite(raw_dir.path() / "kelpo.db", raw_staff.member_id, seconds);
  std::printf("writes raw SQLite, one connection   %9.0f tx/s\n", ceiling);

  TempFolder dir("writes");
  SeededStaff staff;
  seed_store(dir.path(), [&](kelpo::store::Store& s) { staff = seed_staff(s); });
  HubProcess hub(dir.path());
  const auto script = write_patch_script(dir.path(), staff.member_id);
  for (int c : {16, 64}) {
    auto f = run_wrk({.url = hub.base_url() + "/staff/" + staff.member_id,
                      .connections = c,
                      .seconds = seconds,
                      .headers = {"Authorization: Bearer " + hub.token(),
                                  "X-Staff-Session: " + staff.session_token},
                      .script = script.string()});
    std::printf("writes PATCH /staff/{id}  c%-3d %s  ratio %.2f of raw SQLite\n", c,
                describe(f).c_str(), ceiling > 0 ? f.requests_per_second / ceiling : 0);
  }

  TempFolder post_raw_dir("writes-post-raw");
  SeededStaff post_raw_staff;
  seed_store(post_raw_dir.path(), [&](kelpo::store::Store& s) { post_raw_staff = seed_staff(s); });
  const PostCeiling post = raw_post(post_raw_dir.path(), post_raw_staff, seconds);
  std::printf("writes POST raw SQLite, one connection %7.0f req/s  (%zu statements, %zu tx)\n",
              post.per_second, post.statements, post.transactions);
  const auto post_script = write_post_script(dir.path());
  for (int c : {16, 64}) {
    auto f = run_wrk({.url = hub.base_url() + "/categories",
                      .connections = c,
                      .seconds = seconds,
                      .headers = {"Authorization: Bearer " + hub.token(),
                                  "X-Staff-Session: " + staff.session_token},
                      .script = post_script.string()});
    std::printf("writes POST /categories   c%-3d %s  ratio %.2f of raw SQLite\n", c,
                describe(f).c_str(),
                post.per_second > 0 ? f.requests_per_second / post.per_second : 0);
    if (f.non_2xx > 0) std::printf("%s\n", f.raw.c_str());
  }
  return 0;
} catch (const std::exception& e) {
  std::printf("writes benchmark could not run: %s\n", e.what());
  return 0;  // a benchmark never fails a build
}

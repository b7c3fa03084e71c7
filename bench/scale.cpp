// Read figures as the history grows: the first page of orders, a one-day and a 90-day sales
// report and the dashboard, each timed on `kelpo hub` (a child process) over a database of 1,000,
// 10,000 and 100,000 orders.
// The history is seeded by SQL from an order made through the API: the statements one 3-line
// takeout order ran (create, send, cash payment; recorded through the hub's own router, every
// layer's included, events and stored answers too) are replayed with fresh ids, each copy moved
// back in time so that a busy restaurant's 100,000 orders a year fall about 274 a day. The shift
// the orders belong to is then opened before the first of them.
// Targets: the first page, the one-day report and the dashboard within 2x of their time at the
// smallest size; the 90-day report under 200 ms at the largest. The hub's resident set is printed
// idle (1 s after it started) and after the reads.
// Usage: kelpo_bench_scale [sizes…=1000 10000 100000]
// With KELPO_BENCH_SCALE_KEEP set to a folder, each seeded database is copied there as
// kelpo-<size>.db before the hub reads it, to look at its plans afterwards (the folder the
// benchmark seeds in is removed when it ends).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/id.hpp"
#include "support/api_client.hpp"
#include "support/hub_process.hpp"
#include "support/order_flow.hpp"
#include "support/raw_database.hpp"
#include "support/sql_replay.hpp"

using namespace kelpo::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kOrdersPerDay = 274;  // 100,000 a year
constexpr std::int64_t kOrderEveryMs = kDayMs / kOrdersPerDay;
constexpr int kOrdersPerTransaction = 1000;
constexpr int kTimedRuns = 7;

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(text + " in: " + sql);
  }
}

std::int64_t scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sql);
  }
  const std::int64_t value =
      sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
  sqlite3_finalize(statement);
  return value;
}

// Adds orders, each one kOrderEveryMs before the last, until the store holds `size`.
void grow_to(const std::filesystem::path& file, const RecordedOrder& recorded, std::int64_t size) {
  sqlite3* db = open_raw_database(file);
  try {
    SqlReplay replay(db, recorded.statements, recorded.since_ms, {}, recorded.until_ms);
    std::int64_t have = scalar(db, "SELECT COUNT(*) FROM orders");
    while (have < size) {
      exec(db, "BEGIN IMMEDIATE");
      for (int n = 0; n < kOrdersPerTransaction && have < size; ++n, ++have) {
        replay.run_inside(-have * kOrderEveryMs);
      }
      exec(db, "COMMIT");
    }
    // Every order falls within the one open shift.
    exec(db,
         "UPDATE shift SET opened_at = (SELECT MIN(created_at) - 1 FROM orders)"
         " WHERE closed_at IS NULL");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  sqlite3_close_v2(db);
}

// Where an order's bytes go: event payloads and stored answers by their own length, and the
// largest tables and indexes by their pages (dbstat, when this SQLite has it).
void print_bytes_per_order(const std::filesystem::path& file) {
  sqlite3* db = open_raw_database(file);
  const double orders = static_cast<double>(scalar(db, "SELECT COUNT(*) FROM orders"));
  std::printf(
      "  per order: %.2f events of %.0f B payload, %.2f stored answers of %.0f B body\n",
      scalar(db, "SELECT COUNT(*) FROM event") / orders,
      static_cast<double>(scalar(db, "SELECT COALESCE(AVG(length(payload)), 0) FROM event")),
      scalar(db, "SELECT COUNT(*) FROM idempotency") / orders,
      static_cast<double>(scalar(db, "SELECT COALESCE(AVG(length(body)), 0) FROM idempotency")));
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT name, SUM(pgsize) FROM dbstat GROUP BY name"
                         " ORDER BY SUM(pgsize) DESC LIMIT 8",
                         -1, &statement, nullptr) == SQLITE_OK) {
    std::printf("  largest, bytes per order:");
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::printf(" %s %.0f", reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                  sqlite3_column_int64(statement, 1) / orders);
    }
    std::printf("\n");
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(db);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median of kTimedRuns calls after one that warms the hub's caches.
double timed_read(ApiClient& client, const std::string& target, const std::string& session) {
  const ApiHeaders headers = {{"X-Staff-Session", session}};
  std::vector<double> times;
  for (int run = 0; run <= kTimedRuns; ++run) {
    const auto at = Clock::now();
    const ApiAnswer answer = client.call("GET", target, {}, headers);
    const double ms = ms_since(at);
    if (answer.status != 200) {
      throw std::runtime_error(target + " answered " + std::to_string(answer.status) + ": " +
                               answer.body);
    }
    if (run > 0) times.push_back(ms);
  }
  return percentile(times, 50);
}

struct Read {
  const char* name;
  std::string (*target)(std::int64_t now_ms);
};

std::string period(std::int64_t now_ms, std::int64_t days) {
  return "/reports/sales?from=" + std::to_string(now_ms - days * kDayMs) +
         "&to=" + std::to_string(now_ms + 1);
}

const Read kReads[] = {
    {"first page of orders", [](std::int64_t) { return std::string("/orders"); }},
    {"one-day report", [](std::int64_t now) { return period(now, 1); }},
    {"90-day report", [](std::int64_t now) { return period(now, 90); }},
    {"dashboard", [](std::int64_t) { return std::string("/reports/dashboard"); }},
};
constexpr std::size_t kNinetyDays = 2;

std::uintmax_t bytes_of(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  return ec ? 0 : size;
}

void keep_copy(const std::filesystem::path& file, std::int64_t size) {
  const char* folder = std::getenv("KELPO_BENCH_SCALE_KEEP");
  if (folder == nullptr || *folder == '\0') return;
  const auto copy = std::filesystem::path(folder) / ("kelpo-" + std::to_string(size) + ".db");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(
      copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace);
  std::printf("  kept as %s\n", copy.c_str());
}

}  // namespace

int main(int argc, char** argv) try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines show as they come, also through a pipe
  std::vector<std::int64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::max(3LL, std::atoll(argv[i])));
  if (sizes.empty()) sizes = {1'000, 10'000, 100'000};
  std::sort(sizes.begin(), sizes.end());

  TempFolder dir("scale");
  SqlRecorder recorder;
  const RecordedOrder recorded = record_one_order(dir.path(), recorder);
  const auto file = dir.path() / "kelpo.db";
  std::printf("one order: %zu statements, seeded %lld orders a day\n", recorded.statements.size(),
              static_cast<long long>(kOrdersPerDay));

  std::vector<double> first(std::size(kReads), 0);
  std::vector<double> last(std::size(kReads), 0);
  for (const std::int64_t size : sizes) {
    const auto seeding = Clock::now();
    grow_to(file, recorded, size);
    const double seed_s = ms_since(seeding) / 1000.0;
    const std::uintmax_t bytes = bytes_of(file);
    std::printf("== %lld orders (seeded in %.1f s; database %.1f MB, %.1f KB per order)\n",
                static_cast<long long>(size), seed_s, bytes / 1e6,
                bytes / 1e3 / static_cast<double>(size));
    if (size == sizes.back()) print_bytes_per_order(file);
    keep_copy(file, size);
    HubProcess hub(dir.path());
    const ResidentMemory idle = hub.settled_memory();
    ApiClient client(hub.port(), hub.token());
    for (std::size_t r = 0; r < std::size(kReads); ++r) {
      const double ms =
          timed_read(client, kReads[r].target(kelpo::core::id::now_ms()), recorded.till.session);
      if (size == sizes.front()) first[r] = ms;
      last[r] = ms;
      std::printf("  %-22s %9.2f ms  %5.2fx of %lld orders\n", kReads[r].name, ms,
                  first[r] > 0 ? ms / first[r] : 0, static_cast<long long>(sizes.front()));
    }
    print_memory_after_load(hub, idle, "the reads");
  }
  std::printf("targets at %lld orders:\n", static_cast<long long>(sizes.back()));
  for (std::size_t r = 0; r < std::size(kReads); ++r) {
    if (r == kNinetyDays) {
      std::printf("  %-22s %9.2f ms  under 200 ms: %s\n", kReads[r].name, last[r],
                  last[r] < 200 ? "met" : "missed");
    } else {
      const double ratio = first[r] > 0 ? last[r] / first[r] : 0;
      std::printf("  %-22s %9.2fx  within 2x: %s\n", kReads[r].name, ratio,
                  ratio <= 2 ? "met" : "missed");
    }
  }
  return 0;
} catch (const std::exception& e) {
  std::printf("scale benchmark could not run: %s\n", e.what());
  return 0;  // a benchmark never fails a build
}

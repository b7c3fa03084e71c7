// Read figures as the history grows: the first page of orders, the X report of the open shift,
// a one-day and a 90-day sales report and the dashboard, each timed on `kelpo hub` (a child
// process) over a database of 1,000, 10,000 and 100,000 orders.
// Each history is seeded by SQL forward in time, oldest day first (support/history_seed): seven
// kinds of order (1 to 5 lines of eight products, cash, card with a tip, split tenders, a
// discount, a voided line, a voided order, a refund), each recorded once through the hub's own
// router with every layer's statements, events and stored answers included, replayed with fresh
// ids at their seeded times, 274 orders a day in three shifts. The last day seeded is the run's
// own local day (the restaurant's zone puts the run at 20:00-21:00), so the dashboard's "today"
// holds a whole day of orders whatever the UTC time of the run.
// Targets: the first page, the one-day report and the dashboard within 2x of their time at the
// smallest size; at the largest, the X report under 20 ms and the 90-day report under 200 ms. The
// hub's resident set is printed idle (1 s after it started) and after the reads.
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
#include <vector>

#include "core/id.hpp"
#include "support/api_client.hpp"
#include "support/history_seed.hpp"
#include "support/hub_process.hpp"
#include "support/order_flow.hpp"
#include "support/order_variants.hpp"
#include "support/raw_database.hpp"
#include "support/sql_replay.hpp"

using namespace kelpo::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr int kTimedRuns = 7;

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

// The store as the recording left it, its log copied in, so every size starts from the same file.
void settle(const std::filesystem::path& file) {
  sqlite3* db = open_raw_database(file);
  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
}

void start_from(const std::filesystem::path& file, const std::filesystem::path& template_file) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(file.string() + suffix);
  }
  std::filesystem::copy_file(template_file, file);
}

// Where an order's bytes go: event payloads and stored answers by their stored length (deflated,
// where they are kept so), and the largest tables and indexes by their pages (dbstat, when this
// SQLite has it). The seeding keeps every answer: the hub prunes those past the replay window
// once it runs.
void print_bytes_per_order(const std::filesystem::path& file) {
  sqlite3* db = open_raw_database(file);
  const double orders = static_cast<double>(scalar(db, "SELECT COUNT(*) FROM orders"));
  std::printf(
      "  per order: %.2f events of %.0f B payload, %.2f stored answers of %.0f B body\n",
      scalar(db, "SELECT COUNT(*) FROM event") / orders,
      static_cast<double>(
          scalar(db,
                 "SELECT COALESCE(AVG(COALESCE(length(payload_deflated), length(payload))), 0)"
                 " FROM event")),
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

// What a read asks for: the time it reads at and the open shift.
struct ReadAt {
  std::int64_t now_ms;
  const std::string& shift_id;
};

struct Read {
  const char* name;
  std::string (*target)(const ReadAt& at);
};

std::string period(std::int64_t now_ms, std::int64_t days) {
  return "/reports/sales?from=" + std::to_string(now_ms - days * kDayMs) +
         "&to=" + std::to_string(now_ms + 1);
}

const Read kReads[] = {
    {"first page of orders", [](const ReadAt&) { return std::string("/orders"); }},
    {"X report, open shift", [](const ReadAt& at) { return "/shifts/" + at.shift_id + "/report"; }},
    {"one-day report", [](const ReadAt& at) { return period(at.now_ms, 1); }},
    {"90-day report", [](const ReadAt& at) { return period(at.now_ms, 90); }},
    {"dashboard", [](const ReadAt&) { return std::string("/reports/dashboard"); }},
};
constexpr std::size_t kXReport = 1;
constexpr std::size_t kNinetyDays = 3;
// The ceilings of the reads that grow with the history, in ms, at the largest size.
constexpr double kXReportCeilingMs = 20;
constexpr double kNinetyDaysCeilingMs = 200;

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
  const RecordedHistory recorded = record_order_variants(dir.path(), recorder);
  const auto file = dir.path() / "kelpo.db";
  const auto template_file = dir.path() / "recorded.db";
  settle(file);
  std::filesystem::copy_file(file, template_file);
  std::printf("seeded %lld orders a day, forward, three shifts a day, of:",
              static_cast<long long>(kSeededOrdersPerDay));
  for (const RecordedVariant& variant : recorded.variants) {
    std::printf(" %s (%zu statements, weight %d);", variant.name.c_str(), variant.statements.size(),
                variant.weight);
  }
  std::printf("\n");

  std::vector<double> first(std::size(kReads), 0);
  std::vector<double> last(std::size(kReads), 0);
  for (const std::int64_t size : sizes) {
    start_from(file, template_file);
    const auto seeding = Clock::now();
    const SeededHistory seeded = seed_history(file, recorded, size, kelpo::core::id::now_ms());
    const double seed_s = ms_since(seeding) / 1000.0;
    const std::uintmax_t bytes = bytes_of(file);
    std::printf(
        "== %lld orders (seeded in %.1f s; database %.1f MB, %.1f KB per order; %lld shifts;"
        " zone %s, \"today\" holds %lld seeded orders)\n",
        static_cast<long long>(size), seed_s, bytes / 1e6, bytes / 1e3 / static_cast<double>(size),
        static_cast<long long>(seeded.shifts), seeded.zone.c_str(),
        static_cast<long long>(seeded.today_orders));
    if (size == sizes.back()) print_bytes_per_order(file);
    keep_copy(file, size);
    HubProcess hub(dir.path());
    const ResidentMemory idle = hub.settled_memory();
    ApiClient client(hub.port(), hub.token());
    for (std::size_t r = 0; r < std::size(kReads); ++r) {
      const ReadAt at{kelpo::core::id::now_ms(), seeded.open_shift_id};
      const double ms = timed_read(client, kReads[r].target(at), recorded.till.session);
      if (size == sizes.front()) first[r] = ms;
      last[r] = ms;
      std::printf("  %-22s %9.2f ms  %5.2fx of %lld orders\n", kReads[r].name, ms,
                  first[r] > 0 ? ms / first[r] : 0, static_cast<long long>(sizes.front()));
    }
    print_memory_after_load(hub, idle, "the reads");
  }
  std::printf("targets at %lld orders:\n", static_cast<long long>(sizes.back()));
  for (std::size_t r = 0; r < std::size(kReads); ++r) {
    if (r == kXReport || r == kNinetyDays) {
      const double ceiling = r == kXReport ? kXReportCeilingMs : kNinetyDaysCeilingMs;
      std::printf("  %-22s %9.2f ms  under %.0f ms: %s\n", kReads[r].name, last[r], ceiling,
                  last[r] < ceiling ? "met" : "missed");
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

// Order-flow figures: many registers at once each take an order from create to payment — a
// 3-line takeout order is created, sent to the kitchen and paid in cash (three POSTs) — against
// `kelpo hub` (a child process) set up through the API: first-run setup, the owner signed in, an
// open shift, a category and three products. Orders per second and p50/p99 of each step and of
// the whole order, in `runs` closed-loop runs (each register sends its next step on the answer
// to its last).
// The ceiling, measured in the same run: the very statements the hub ran for one such order
// (recorded in process through the hub's own router on a store set up the same way, the
// statements of every layer included), run again on one raw SQLite connection with prepared
// statements and fresh ids each time, under the hub's own log rules (support/hub_like_writer:
// SQLite's automatic checkpoint off, the store's checkpointer copying the log on its thread and
// restarting a long one before a transaction): once as one transaction per order, and once
// committing as the hub does, one transaction per step, measured again right before and right
// after each hub run so that their mean shares the machine's moment with it; the hub's ratio is
// printed against both ceilings. Each replay prints the log pages each of an order's
// transactions wrote. The one-transaction-per-order replay runs again through the hub's own
// queue for its writer (GroupCommit, one caller a commit) by 8 threads taking turns, printed
// against the same queue used by one thread before and after it: the hub hands its writer on to
// another request thread at every step, which no one-thread ceiling pays.
// Then the open loop (support/open_loop): steps at fixed rates, each rate without and then with
// an X report of the open shift every 2 s, p50/p99/max of each kind of step from when it was due;
// a shift is closed and another opened before each, so that the report reads what a shift of
// that load holds rather than every order the closed loop made. Each part prints the pages the
// hub wrote to its log a step (support/wal_meter), and the open loop its slowest step and the
// steps over 50 ms and over 100 ms, and its p99 step against the ceiling run beside it in the
// same seconds: the same statements at the same rate on a raw connection of its own file on the
// same disk, durable, grouped into commits as the hub's writer groups them. The seconds in which
// a step of either took over 100 ms are printed side by side: a stall both met was the disk's.
// Each part also prints what the writer's holders spent off the CPU a step, from counters the hub
// keeps when asked (store/db/hold_meter.hpp): a holder waiting on the disk keeps every request
// queued behind it waiting too.
// The write-ahead log's peak over all the hub's runs is printed against a 64 MB bound.
// Usage: kelpo_bench_orders [clients=50] [seconds=10] [runs=3] [rates=50,200,500|none]
// (runs=0 leaves out the ceilings and the closed loop: the open loop alone, for long sittings)
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/thread_name.hpp"
#include "store/db/group_commit.hpp"
#include "store/db/hold_meter.hpp"
#include "store/db/pool.hpp"
#include "support/api_client.hpp"
#include "support/hub_like_writer.hpp"
#include "support/hub_process.hpp"
#include "support/open_loop.hpp"
#include "support/order_flow.hpp"
#include "support/sql_replay.hpp"
#include "support/wal_meter.hpp"

using namespace kelpo::bench;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
  double p50 = 0, p99 = 0;
};

Spread spread(std::vector<double>& values) {
  return {percentile(values, 50), percentile(values, 99)};
}

// The open loop's ceiling over a part: every step's time, in ms, and when each step over
// OpenLoopFigures::kSlowMs was due.
struct PacedFigures {
  std::vector<double> times;
  std::vector<Clock::time_point> slow_due;
};

struct RawFigures {
  double orders_per_second = 0;
  Spread latency;
  // The log pages each transaction of an order wrote, on average, in the order's sequence.
  std::vector<double> pages;
};

// The replay of `seconds` of orders on one connection, one transaction per order or, with
// `commits_at`, per step.
RawFigures raw_sqlite(const std::filesystem::path& file,
                      const std::vector<RecordedStatement>& statements, std::int64_t since_ms,
                      std::vector<std::size_t> commits_at, int seconds, std::size_t& fresh_ids) {
  HubLikeWriter writer(file);
  std::vector<double> times;
  const std::size_t per_order = commits_at.size() + 1;
  SqlReplay replay(writer.handle(), statements, since_ms, std::move(commits_at));
  replay.before_each_transaction([&] { writer.before_transaction(); });
  fresh_ids = replay.fresh_ids();
  replay.run();  // warm
  (void)writer.take_commit_frames();
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    const auto at = Clock::now();
    replay.run();
    times.push_back(ms_since(at));
  }
  const double elapsed = ms_since(start) / 1000.0;
  RawFigures figures{times.size() / elapsed, spread(times), std::vector<double>(per_order, 0)};
  const std::vector<int> frames = writer.take_commit_frames();
  const std::size_t orders = frames.size() / per_order;
  for (std::size_t i = 0; i < orders * per_order; ++i) figures.pages[i % per_order] += frames[i];
  for (double& pages : figures.pages) pages = orders > 0 ? pages / orders : 0;
  return figures;
}

// The replay of one transaction per order through the hub's own queue for its writer
// (GroupCommit, here one caller a commit so that nothing is grouped): `threads` threads each
// take the next order as soon as the last is committed, so that with more than one the writer
// is handed on between threads at every order, the next in line waiting for it as a request
// of the hub does (one on the CPU, the rest asleep). The same statements as raw_sqlite's, each
// order in a savepoint of its transaction as the hub's are.
RawFigures queued_writers(const std::filesystem::path& file,
                          const std::vector<RecordedStatement>& statements, std::int64_t since_ms,
                          int seconds, int threads) {
  namespace db = kelpo::store::db;
  const auto settings = HubLikeWriter::settings(file);
  auto checkpointer = std::make_shared<db::Checkpointer>(settings);
  db::PoolOptions options;
  options.max_connections = 1;
  options.on_open = [checkpointer](db::Connection& connection) {
    connection.on_wal_commit([checkpointer](db::Connection& writer, int frames) {
      checkpointer->committed(writer, frames);
    });
  };
  auto pool = db::Pool::open(settings, options);
  if (!pool) throw std::runtime_error("cannot open the raw database: " + pool.error().text());
  const db::GroupCommit writes(
      *pool, std::chrono::seconds(5), 1,
      [checkpointer](db::Connection& c) { checkpointer->before_write(c); });
  sqlite3* handle = nullptr;
  {
    auto lease = pool->acquire();
    if (!lease) throw std::runtime_error("cannot take the raw writer: " + lease.error().text());
    handle = (*lease)->handle();
  }
  SqlReplay replay(handle, statements, since_ms);
  const auto one_order = [&] {
    auto tx = writes.begin();
    if (!tx) throw std::runtime_error("cannot begin: " + tx.error().text());
    replay.run_inside(0);
    if (auto done = tx->commit(); !done) {
      throw std::runtime_error("cannot commit: " + done.error().text());
    }
  };
  one_order();  // warm
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::vector<double>> times(static_cast<std::size_t>(std::max(1, threads)));
  std::atomic<int> failures{0};
  {
    std::vector<std::jthread> takers;
    for (auto& mine : times) {
      takers.emplace_back([&] {
        while (Clock::now() < end) {
          const auto at = Clock::now();
          try {
            one_order();
          } catch (const std::exception& e) {
            // A thread that waited past the queue's timeout: told, and counted out of the figures.
            if (failures.fetch_add(1) == 0) std::printf("  a queued order failed: %s\n", e.what());
            continue;
          }
          mine.push_back(ms_since(at));
        }
      });
    }
  }  // joins
  if (failures > 0) std::printf("  %d queued orders failed\n", failures.load());
  const double elapsed = ms_since(start) / 1000.0;
  std::vector<double> all;
  for (const auto& mine : times) all.insert(all.end(), mine.begin(), mine.end());
  return {all.size() / elapsed, spread(all), {}};
}

// The open loop's ceiling: the same statements on one raw connection under the hub's log rules,
// each step due 1/rate s after the last and timed from when it was due to its commit, as the
// open loop times the hub's, grouped as the hub's writer groups what waits for it: a step already
// due when the one before it is done joins its transaction, up to GroupCommit's members a commit.
// It warms, then waits for `start` (the moment the hub's first step is due, beside which it runs
// on its own file of the same disk) and runs `seconds` from it.
PacedFigures paced_raw(const std::filesystem::path& file,
                       const std::vector<RecordedStatement>& statements, std::int64_t since_ms,
                       std::vector<std::size_t> commits_at, double rate, int seconds,
                       const std::shared_future<Clock::time_point>& start) {
  HubLikeWriter writer(file);
  SqlReplay replay(writer.handle(), statements, since_ms, std::move(commits_at));
  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  PacedFigures figures;
  bool timing = false;                         // past the warming pass
  std::vector<Clock::time_point> uncommitted;  // when each step of the open transaction was due
  Clock::time_point due;                       // the next step's
  const auto committed = [&] {
    const auto now = Clock::now();
    for (const auto at : uncommitted) {
      const double ms = std::chrono::duration<double, std::milli>(now - at).count();
      figures.times.push_back(ms);
      if (ms > OpenLoopFigures::kSlowMs) figures.slow_due.push_back(at);
    }
    uncommitted.clear();
  };
  const auto take_next = [&] {
    uncommitted.push_back(due);
    due += interval;
  };
  // Before each step's BEGIN: the steps before it have committed.
  replay.before_each_transaction([&] {
    committed();
    writer.before_transaction();
    if (!timing) return;
    std::this_thread::sleep_until(due);
    take_next();
  });
  replay.group_with_next([&] {
    const bool joins = timing && uncommitted.size() < kelpo::store::db::GroupCommit::kMaxMembers &&
                       Clock::now() >= due;
    if (joins) take_next();
    return joins;
  });
  replay.run();  // warm
  due = start.get();
  timing = true;
  const auto end = due + std::chrono::seconds(seconds);
  while (due < end) replay.run();
  replay.finish();
  committed();
  return figures;
}

// The seconds of a part (counted from its start) in which some step due then took over
// OpenLoopFigures::kSlowMs.
std::set<long> slow_seconds(const std::vector<Clock::time_point>& slow_due,
                            Clock::time_point start) {
  std::set<long> seconds;
  for (const auto at : slow_due) {
    seconds.insert(static_cast<long>(std::chrono::floor<std::chrono::seconds>(at - start).count()));
  }
  return seconds;
}

std::string describe_seconds(const std::set<long>& seconds) {
  constexpr std::size_t kShown = 12;
  std::string text;
  std::size_t shown = 0;
  for (const long s : seconds) {
    if (shown++ == kShown) {
      text += " ...";
      break;
    }
    if (!text.empty()) text += ' ';
    text += std::to_string(s);
  }
  return text.empty() ? "none" : text;
}

// Whether the hub's stalls were the disk's: the seconds in which a step of the hub's took over
// 100 ms, beside those in which a step of the ceiling's, run at the same moment, did.
void print_stalls_beside(const OpenLoopFigures& hub, const PacedFigures& raw) {
  const auto hub_seconds = slow_seconds(hub.slow_due, hub.started);
  const auto raw_seconds = slow_seconds(raw.slow_due, hub.started);
  std::size_t both = 0;
  for (const long s : hub_seconds) both += raw_seconds.count(s);
  std::printf(
      "  stalls       seconds with a step over %.0f ms: the hub's %zu (%s), the ceiling's %zu (%s),"
      " %zu of the hub's shared\n",
      OpenLoopFigures::kSlowMs, hub_seconds.size(), describe_seconds(hub_seconds).c_str(),
      raw_seconds.size(), describe_seconds(raw_seconds).c_str(), both);
}

// What the hub's writer holders spent, from the counters the hub keeps in `file` when started
// with $KELPO_WRITER_HOLDS_FILE naming it (store/db/hold_meter.hpp); zeros when it has none.
kelpo::store::db::HoldTotals hold_totals(const std::filesystem::path& file) {
  // The file holds the four counters in HoldTotals' order.
  kelpo::store::db::HoldTotals totals;
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(&totals), sizeof totals)) return {};
  return totals;
}

// The holds of the writer over a part: how long a step kept it, and how much of that its holder
// spent off the CPU (waiting on the disk, or for a core), in the COMMIT's sync of the log or
// elsewhere (writing to the log, reading a page).
void print_holds(const kelpo::store::db::HoldTotals& before,
                 const kelpo::store::db::HoldTotals& after, std::size_t steps) {
  if (steps == 0 || after.holds == before.holds) return;
  const auto per_step = [&](std::uint64_t a, std::uint64_t b) {
    return static_cast<double>(a - b) / 1e6 / static_cast<double>(steps);
  };
  const double off = per_step(after.off_cpu_ns, before.off_cpu_ns);
  const double in_commit = per_step(after.commit_off_cpu_ns, before.commit_off_cpu_ns);
  std::printf(
      "  holder       %.3f ms off the CPU a step (%.3f in its COMMIT, %.3f elsewhere), the writer"
      " held %.3f ms a step, %ju holds\n",
      off, in_commit, off - in_commit, per_step(after.held_ns, before.held_ns),
      static_cast<std::uintmax_t>(after.holds - before.holds));
}

struct ClosedLoop {
  double orders_per_second = 0;
  std::vector<FlowTimes> times;
  long failures = 0;
  std::string first_failure;
};

// `clients` registers, each taking orders one after another for `seconds`.
ClosedLoop closed_loop(const HubProcess& hub, const Till& till, int clients, int seconds) {
  std::vector<std::vector<FlowTimes>> per_client(clients);
  std::atomic<long> failures{0};
  std::mutex first_failure_mutex;
  ClosedLoop result;
  std::atomic<int> connected{0};
  std::atomic<bool> go{false};
  std::atomic<Clock::rep> stop_at{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      ApiClient client(hub.port(), hub.token());
      const ApiCall call = [&](std::string_view method, const std::string& target,
                               const std::string& body, const ApiHeaders& headers) {
        return client.call(method, target, body, headers);
      };
      ++connected;
      while (!go.load()) std::this_thread::yield();
      const Clock::time_point end{Clock::duration(stop_at.load())};
      while (Clock::now() < end) {
        try {
          per_client[c].push_back(order_flow(call, till));
        } catch (const std::exception& e) {
          if (failures.fetch_add(1) == 0) {
            std::lock_guard lock(first_failure_mutex);
            result.first_failure = e.what();
          }
        }
      }
    });
  }
  while (connected < clients) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = Clock::now();
  stop_at = (start + std::chrono::seconds(seconds)).time_since_epoch().count();
  go = true;
  for (auto& t : threads) t.join();
  const double elapsed = ms_since(start) / 1000.0;
  for (auto& times : per_client) {
    result.times.insert(result.times.end(), times.begin(), times.end());
  }
  result.orders_per_second = result.times.size() / elapsed;
  result.failures = failures;
  return result;
}

// The hub's CPU time over a run: what a step costs it, and how many cores it kept busy (a writer
// queue that spins shows here, not in the rates).
void print_hub_cpu(double cpu_seconds, std::size_t steps, int seconds) {
  if (steps == 0 || seconds <= 0) return;
  std::printf("  hub CPU      %.3f ms a step, %.2f cores busy on average\n",
              1000 * cpu_seconds / static_cast<double>(steps), cpu_seconds / seconds);
}

void print_closed_loop(ClosedLoop& run, int clients) {
  std::vector<double> create, send, pay, whole;
  for (const auto& t : run.times) {
    create.push_back(t.create);
    send.push_back(t.send);
    pay.push_back(t.pay);
    whole.push_back(t.whole);
  }
  for (auto& [name, values] : {std::pair<const char*, std::vector<double>*>{"create", &create},
                               {"send", &send},
                               {"pay (cash)", &pay},
                               {"whole order", &whole}}) {
    const Spread s = spread(*values);
    std::printf("  %-12s p50 %7.2f ms  p99 %7.2f ms\n", name, s.p50, s.p99);
  }
  // Each register sends its next step on the answer to the last, so the registers' steps in
  // flight stay at `clients`: a step's mean time is clients / steps per second (Little's law),
  // however fast the hub; a lower p99 takes fewer registers or more steps per second.
  const double steps_per_second = 3 * run.orders_per_second;
  if (steps_per_second > 0) {
    std::printf("  closed loop: %d registers / %.0f steps/s = %.1f ms a step on average\n", clients,
                steps_per_second, 1000.0 * clients / steps_per_second);
  }
  if (!run.first_failure.empty()) std::printf("  first failure: %s\n", run.first_failure.c_str());
}

// Closes the open shift and opens another, whose id it returns: each open-loop rate's X report
// then reads the orders of that rate, as a shift of its own would hold them.
std::string fresh_shift(const HubProcess& hub, const Till& till, const std::string& open_id) {
  ApiClient client(hub.port(), hub.token());
  if (!open_id.empty()) {
    parsed(client.call("POST", "/shifts/" + open_id + "/close", R"({"countedCashCents":0})",
                       keyed(till.session)),
           200, "close shift");
  }
  const auto opened =
      parsed(client.call("POST", "/shifts", R"({"openingFloatCents":10000})", keyed(till.session)),
             201, "open shift");
  if (const auto* shift = opened.find("shift"); shift != nullptr && shift->is_object()) {
    return text_of(*shift, "id");
  }
  return text_of(opened, "id");
}

std::vector<double> rates_of(const char* text) {
  std::vector<double> rates;
  if (std::string_view(text) == "none") return rates;
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    const double rate = std::strtod(at, &end);
    if (end == at) break;
    if (rate > 0) rates.push_back(rate);
    at = *end == ',' ? end + 1 : end;
  }
  return rates;
}

std::string describe_pages(const std::vector<double>& pages) {
  std::string text;
  for (const double p : pages) {
    char one[32];
    std::snprintf(one, sizeof one, " %.1f", p);
    text += one;
  }
  return text;
}

// The hub's log writes over a part: pages and bytes a step (the X reports write nothing).
void print_log_writes(std::uint64_t frames, std::size_t steps) {
  if (steps == 0) return;
  const double pages = static_cast<double>(frames) / steps;
  std::printf("  log writes   %.1f pages a step (%.1f KiB), %ju pages in all\n", pages,
              pages * WalMeter::kFrameBytes / 1024, static_cast<std::uintmax_t>(frames));
}

// A step's time over the open loop's bounds.
struct Slow {
  std::size_t over_50 = 0, over_100 = 0;
  double max = 0;
};

Slow slow_of(const std::vector<double>& values) {
  Slow s;
  for (const double v : values) {
    s.over_50 += v > 50;
    s.over_100 += v > 100;
    s.max = std::max(s.max, v);
  }
  return s;
}

// The machine's load average over 1, 5 and 15 minutes, printed beside figures a shared machine
// skews.
std::string load_average() {
  std::FILE* in = std::fopen("/proc/loadavg", "r");
  if (in == nullptr) return "unknown";
  double one = 0, five = 0, fifteen = 0;
  const int read = std::fscanf(in, "%lf %lf %lf", &one, &five, &fifteen);
  std::fclose(in);
  if (read != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

// Microseconds in which every task of the machine waited for the disk, since boot (the kernel's
// pressure figures; 0 where it keeps none): a part's share of them is the disk's stall share
// while the hub and its ceiling ran.
std::uint64_t disk_stalled_us() {
  std::ifstream in("/proc/pressure/io");
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("total=");
    if (line.starts_with("full") && at != std::string::npos) {
      return std::strtoull(line.c_str() + at + 6, nullptr, 10);
    }
  }
  return 0;
}

// `ceiling_p99`: the raw ceiling's p99 step at the same rate, for the hub's p99 step against it.
void print_open_loop(OpenLoopFigures& f, bool with_reports, double ceiling_p99) {
  std::printf(
      "open loop %4.0f steps/s%s: %.0f steps/s answered, %ld failed, %ld waited for their"
      " order's previous step (load average %s)\n",
      f.rate, with_reports ? ", X report every 2 s" : "", f.achieved, f.failures, f.late,
      load_average().c_str());
  for (auto& [name, values] : {std::pair<const char*, std::vector<double>*>{"create", &f.create},
                               {"send", &f.send},
                               {"pay (cash)", &f.pay}}) {
    std::vector<double>& v = *values;
    const Slow s = slow_of(v);
    std::printf("  %-12s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu, %zu over 50 ms)\n", name,
                percentile(v, 50), percentile(v, 99), s.max, v.size(), s.over_50);
  }
  std::vector<double> steps = f.create;
  steps.insert(steps.end(), f.send.begin(), f.send.end());
  steps.insert(steps.end(), f.pay.begin(), f.pay.end());
  const Slow all = slow_of(steps);
  std::printf("  every step   max %7.2f ms, %zu over 50 ms, %zu over 100 ms (none over 100: %s)\n",
              all.max, all.over_50, all.over_100, all.over_100 == 0 ? "met" : "missed");
  const double p99 = percentile(steps, 99);
  const double ratio = ceiling_p99 > 0 ? p99 / ceiling_p99 : 0;
  std::printf("  every step   p99 %7.2f ms, %.2fx the ceiling's %.2f ms (at most 2x: %s)\n", p99,
              ratio, ceiling_p99, ratio <= 2 ? "met" : "missed");
  if (with_reports) {
    const double max =
        f.reports.empty() ? 0 : *std::max_element(f.reports.begin(), f.reports.end());
    std::printf("  %-12s p50 %7.2f ms  max %7.2f ms  (%zu)\n", "X report",
                percentile(f.reports, 50), max, f.reports.size());
  }
}

}  // namespace

int main(int argc, char** argv) try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines show as they come, also through a pipe
  const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const int runs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 3;
  const std::vector<double> rates = rates_of(argc > 4 ? argv[4] : "50,200,500");

  // The ceiling's recording.
  TempFolder raw_dir("orders-raw");
  SqlRecorder recorder;
  const RecordedOrder recorded = record_one_order(raw_dir.path(), recorder);
  const auto& statements = recorded.statements;
  const std::int64_t since_ms = recorded.since_ms;
  const auto& steps_at = recorded.steps_at;
  // The hub's own count, from the same recording: every write transaction it committed.
  const std::size_t hub_commits = recorder.write_commits().size();
  std::size_t fresh_ids = 0;
  // Both ceilings replay on the same file: first as one transaction per order, then before each
  // hub run committing like the hub, one transaction per step (create, send, pay).
  const auto file = raw_dir.path() / "kelpo.db";
  std::printf(
      "the ceiling: raw SQLite on one connection, the hub's log rules (automatic checkpoint off;"
      " the store's checkpointer copies the log passively on its own thread past %d frames, the"
      " writer restarts it before a transaction when no copy caught up with it past %d frames,"
      " truncates it after writes pause %lld ms)\n",
      kelpo::store::db::Checkpointer::kThresholdFrames,
      kelpo::store::db::Checkpointer::kForceFrames,
      static_cast<long long>(kelpo::store::db::Checkpointer::kPause.count()));
  RawFigures per_order;
  if (runs > 0) {
    per_order = raw_sqlite(file, statements, since_ms, {}, seconds / 2 + 1, fresh_ids);
    std::printf(
        "orders raw SQLite, one tx/order (%zu statements, %zu fresh ids)\n"
        "                          %9.0f orders/s  p50 %.2f ms  p99 %.2f ms\n",
        statements.size(), fresh_ids, per_order.orders_per_second, per_order.latency.p50,
        per_order.latency.p99);
    // What the hub pays for handing its writer on between request threads at every step, which
    // the one-thread ceilings never do: the orders through the hub's own queue for its writer, by
    // 8 threads and, before and after, by one.
    constexpr int kTakers = 8;
    const int queued_seconds = seconds / 4 + 1;
    const auto alone_before = queued_writers(file, statements, since_ms, queued_seconds, 1);
    const auto in_turns = queued_writers(file, statements, since_ms, queued_seconds, kTakers);
    const auto alone_after = queued_writers(file, statements, since_ms, queued_seconds, 1);
    const double alone = (alone_before.orders_per_second + alone_after.orders_per_second) / 2;
    std::printf(
        "orders raw SQLite, one tx/order through the hub's writer queue: one thread %.0f and %.0f"
        " orders/s (before and after), %d threads taking turns %.0f orders/s  p50 %.2f ms  p99"
        " %.2f ms  (%.2f of one thread's)\n",
        alone_before.orders_per_second, alone_after.orders_per_second, kTakers,
        in_turns.orders_per_second, in_turns.latency.p50, in_turns.latency.p99,
        alone > 0 ? in_turns.orders_per_second / alone : 0);
  }

  // The hub.
  // The hub makes its file itself, as at a restaurant's first start, so that the bench drives a
  // hub of another version as well (KELPO_HUB_BIN) for figures before and after a change.
  TempFolder dir("orders");
  // The hub keeps its writer holders' figures in this file for the bench to read.
  const auto holds_file = dir.path() / "writer-holds";
  ::setenv("KELPO_WRITER_HOLDS_FILE", holds_file.c_str(), 1);
  HubProcess hub(dir.path());
  ::unsetenv("KELPO_WRITER_HOLDS_FILE");
  Till till;
  std::string shift_id;
  {
    ApiClient client(hub.port(), hub.token());
    const ApiCall call = [&](std::string_view method, const std::string& target,
                             const std::string& body, const ApiHeaders& headers) {
      return client.call(method, target, body, headers);
    };
    till = set_up(call);
    order_flow(call, till);
    const auto current = parsed(
        call("GET", "/shifts/current", {}, {{"X-Staff-Session", till.session}}), 200, "shift");
    if (const auto* shift = current.find("shift"); shift != nullptr && shift->is_object()) {
      shift_id = text_of(*shift, "id");
    }
  }
  const ResidentMemory idle = hub.settled_memory();
  // The write-ahead log's longest length while the registers write: sustained writes must not
  // grow it without bound (the writer restarts it past 16 MiB when no copy of the checkpointer's
  // caught up).
  // It also counts the pages the hub writes to the log: a step's share of the log's writes.
  WalMeter wal(dir.path() / "kelpo.db");

  std::vector<double> ratios;
  for (int run = 1; run <= runs; ++run) {
    const auto print_raw = [&](const char* when, const RawFigures& raw) {
      std::printf(
          "run %d: orders raw SQLite, one tx/step, %s the hub (%zu transactions per order, the "
          "hub commits %zu)\n"
          "                          %9.0f orders/s  p50 %.2f ms  p99 %.2f ms  log pages a"
          " step:%s\n",
          run, when, steps_at.size() + 1, hub_commits, raw.orders_per_second, raw.latency.p50,
          raw.latency.p99, describe_pages(raw.pages).c_str());
    };
    const auto before = raw_sqlite(file, statements, since_ms, steps_at, seconds, fresh_ids);
    print_raw("before", before);
    const std::uint64_t frames_before = wal.frames();
    const double cpu_before = cpu_seconds(hub.pid());
    const auto holds_before = hold_totals(holds_file);
    ClosedLoop hub_run = closed_loop(hub, till, clients, seconds);
    const auto holds_after = hold_totals(holds_file);
    const double hub_cpu = cpu_seconds(hub.pid()) - cpu_before;
    const std::uint64_t frames = wal.frames() - frames_before;
    const auto after = raw_sqlite(file, statements, since_ms, steps_at, seconds, fresh_ids);
    print_raw("after", after);
    // The machine's speed drifts between minutes: the ceiling on either side of the hub's run
    // stands for the moment between them.
    const double ceiling = (before.orders_per_second + after.orders_per_second) / 2;
    const double rate = hub_run.orders_per_second;
    const double ratio = ceiling > 0 ? rate / ceiling : 0;
    ratios.push_back(ratio);
    std::printf(
        "run %d: orders hub, %d clients %9.0f orders/s  ratio %.2f of raw SQLite's tx/step"
        " (the mean of before and after), %.2f"
        " of its tx/order  (%zu orders, %ld failed, hub RSS %ld KiB)\n",
        run, clients, rate, ratio,
        per_order.orders_per_second > 0 ? rate / per_order.orders_per_second : 0,
        hub_run.times.size(), hub_run.failures, hub.rss_kib());
    print_closed_loop(hub_run, clients);
    print_hub_cpu(hub_cpu, 3 * hub_run.times.size(), seconds);
    print_holds(holds_before, holds_after, 3 * hub_run.times.size());
    print_log_writes(frames, 3 * hub_run.times.size());
  }
  if (runs > 0) {
    std::printf("ratios to the per-step ceiling:");
    for (const double r : ratios) std::printf(" %.2f", r);
    const bool all_met =
        std::all_of(ratios.begin(), ratios.end(), [](double r) { return r >= 0.9; });
    std::printf("  (at least 0.90 in every run: %s)\n", all_met ? "met" : "missed");
  }

  for (const double rate : rates) {
    for (const bool with_reports : {false, true}) {
      shift_id = fresh_shift(hub, till, shift_id);
      // The ceiling runs beside the hub's part, from the moment its first step is due, on its own
      // file of the same disk: both are measured in the same seconds, the disk shared as it is
      // with any other writer, rather than in the minutes before, when the disk's stalls differ.
      std::promise<Clock::time_point> started;
      PacedFigures raw;
      std::exception_ptr raw_failed;
      std::jthread beside([&, start = started.get_future().share()] {
        kelpo::core::name_this_thread("bench-ceiling");  // apart from the hub's in a trace
        try {
          raw = paced_raw(file, statements, since_ms, steps_at, rate, seconds, start);
        } catch (...) {
          raw_failed = std::current_exception();
        }
      });
      const std::uint64_t frames_before = wal.frames();
      const double cpu_before = cpu_seconds(hub.pid());
      const auto holds_before = hold_totals(holds_file);
      const std::uint64_t stalled_before = disk_stalled_us();
      const auto part_start = Clock::now();
      bool signalled = false;
      OpenLoopFigures f;
      try {
        f = run_open_loop(hub.port(), hub.token(), till, rate, seconds, clients,
                          with_reports ? shift_id : std::string(), [&](Clock::time_point at) {
                            signalled = true;
                            started.set_value(at);
                          });
      } catch (...) {
        if (!signalled) started.set_value(Clock::now());
        throw;
      }
      const auto holds_after = hold_totals(holds_file);
      const double hub_cpu = cpu_seconds(hub.pid()) - cpu_before;
      const std::uint64_t frames = wal.frames() - frames_before;
      beside.join();
      const double stall_share =
          static_cast<double>(disk_stalled_us() - stalled_before) / 1000 / ms_since(part_start);
      if (raw_failed) std::rethrow_exception(raw_failed);
      const Slow raw_slow = slow_of(raw.times);
      const double raw_p99 = percentile(raw.times, 99);
      std::printf(
          "open loop %4.0f steps/s%s, raw SQLite grouped as the hub's writer, beside the hub in the"
          " same seconds (the ceiling): p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu, %zu over"
          " 100 ms); the disk stalled every task %.1f %% of the part\n",
          rate, with_reports ? ", X report every 2 s" : "", percentile(raw.times, 50), raw_p99,
          raw_slow.max, raw.times.size(), raw_slow.over_100, 100 * stall_share);
      const std::size_t steps = f.create.size() + f.send.size() + f.pay.size();
      print_open_loop(f, with_reports, raw_p99);
      print_stalls_beside(f, raw);
      print_hub_cpu(hub_cpu, steps, seconds);
      print_holds(holds_before, holds_after, steps);
      print_log_writes(frames, steps);
    }
  }
  const std::uintmax_t wal_peak = wal.peak_bytes();

  std::error_code ec;
  const auto database_bytes = std::filesystem::file_size(dir.path() / "kelpo.db", ec);
  constexpr std::uintmax_t kMiB = 1u << 20;
  constexpr std::uintmax_t kWalBound = 64 * kMiB;
  std::printf(
      "WAL peak %.1f MiB over every run above, against a bound of %ju MiB (%s; the"
      " database %.1f MiB)\n",
      static_cast<double>(wal_peak) / kMiB, kWalBound / kMiB,
      wal_peak < kWalBound ? "within" : "PAST IT", static_cast<double>(database_bytes) / kMiB);
  print_memory_after_load(hub, idle, "the orders");
  return 0;
} catch (const std::exception& e) {
  std::printf("orders benchmark could not run: %s\n", e.what());
  return 0;  // a benchmark never fails a build
}

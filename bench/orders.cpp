// Order-flow figures: many registers at once each take an order from create to payment — a
// 3-line takeout order is created, sent to the kitchen and paid in cash (three POSTs) — against
// `kelpo hub` (a child process) set up through the API: first-run setup, the owner signed in, an
// open shift, a category and three products. Orders per second and p50/p99 of each step and of
// the whole order.
// The ceiling, measured in the same run: the very statements the hub ran for one such order
// (recorded in process through the hub's own router on a store set up the same way, the
// statements of every layer included), run again on one raw SQLite connection with prepared
// statements and fresh ids each time: once as one transaction per order, and once committing as
// the hub does, one transaction per step; the hub's ratio is printed against both.
// Usage: kelpo_bench_orders [clients=50] [seconds=10]
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/api_client.hpp"
#include "support/hub_process.hpp"
#include "support/order_flow.hpp"
#include "support/raw_database.hpp"
#include "support/sql_replay.hpp"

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

struct RawFigures {
  double orders_per_second = 0;
  Spread latency;
};

RawFigures raw_sqlite(const std::filesystem::path& file,
                      const std::vector<RecordedStatement>& statements, std::int64_t since_ms,
                      std::vector<std::size_t> commits_at, int seconds, std::size_t& fresh_ids) {
  sqlite3* db = open_raw_database(file);
  std::vector<double> times;
  double elapsed = 0;
  {
    SqlReplay replay(db, statements, since_ms, std::move(commits_at));
    fresh_ids = replay.fresh_ids();
    replay.run();  // warm
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      const auto at = Clock::now();
      replay.run();
      times.push_back(ms_since(at));
    }
    elapsed = ms_since(start) / 1000.0;
  }
  sqlite3_close_v2(db);
  return {times.size() / elapsed, spread(times)};
}

}  // namespace

int main(int argc, char** argv) try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines show as they come, also through a pipe
  const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

  // The ceiling.
  TempFolder raw_dir("orders-raw");
  SqlRecorder recorder;
  const RecordedOrder recorded = record_one_order(raw_dir.path(), recorder);
  const auto& statements = recorded.statements;
  const std::int64_t since_ms = recorded.since_ms;
  const auto& steps_at = recorded.steps_at;
  // The hub's own count, from the same recording: every write transaction it committed.
  const std::size_t hub_commits = recorder.write_commits().size();
  std::size_t fresh_ids = 0;
  // Both ceilings replay on the same file, one after the other: first as one transaction per
  // order, then committing like the hub, one transaction per step (create, send, pay).
  const auto file = raw_dir.path() / "kelpo.db";
  const auto per_order = raw_sqlite(file, statements, since_ms, {}, seconds / 2 + 1, fresh_ids);
  std::printf(
      "orders raw SQLite, one connection, one tx/order (%zu statements, %zu fresh ids)\n"
      "                          %9.0f orders/s  p50 %.2f ms  p99 %.2f ms\n",
      statements.size(), fresh_ids, per_order.orders_per_second, per_order.latency.p50,
      per_order.latency.p99);
  const auto raw = raw_sqlite(file, statements, since_ms, steps_at, seconds, fresh_ids);
  std::printf(
      "orders raw SQLite, one connection, one tx/step (%zu transactions per order, the hub "
      "commits %zu)\n"
      "                          %9.0f orders/s  p50 %.2f ms  p99 %.2f ms\n",
      steps_at.size() + 1, hub_commits, raw.orders_per_second, raw.latency.p50, raw.latency.p99);

  // The hub.
  TempFolder dir("orders");
  seed_store(dir.path(), [](kelpo::store::Store&) {});
  HubProcess hub(dir.path());
  Till till;
  {
    ApiClient client(hub.port(), hub.token());
    const ApiCall call = [&](std::string_view method, const std::string& target,
                             const std::string& body, const ApiHeaders& headers) {
      return client.call(method, target, body, headers);
    };
    till = set_up(call);
    order_flow(call, till);
  }
  const ResidentMemory idle = hub.settled_memory();
  std::vector<std::vector<FlowTimes>> per_client(clients);
  std::atomic<long> failures{0};
  std::mutex first_failure_mutex;
  std::string first_failure;
  std::atomic<bool> go{false};
  const auto stop_at = Clock::now() + std::chrono::seconds(seconds + 1);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      ApiClient client(hub.port(), hub.token());
      const ApiCall call = [&](std::string_view method, const std::string& target,
                               const std::string& body, const ApiHeaders& headers) {
        return client.call(method, target, body, headers);
      };
      while (!go.load()) std::this_thread::yield();
      while (Clock::now() < stop_at) {
        try {
          per_client[c].push_back(order_flow(call, till));
        } catch (const std::exception& e) {
          if (failures.fetch_add(1) == 0) {
            std::lock_guard lock(first_failure_mutex);
            first_failure = e.what();
          }
        }
      }
    });
  }
  // The write-ahead log's longest length while the registers write: sustained writes must not
  // grow it without bound (the checkpointer restarts it past 16 MiB).
  std::atomic<bool> sampling{true};
  std::uintmax_t wal_peak = 0;
  std::thread wal_sampler([&] {
    const auto wal = dir.path() / "kelpo.db-wal";
    while (sampling) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(wal, ec);
      if (!ec) wal_peak = std::max(wal_peak, size);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // Every client connected before the clock starts.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto start = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  const double elapsed = ms_since(start) / 1000.0;
  sampling = false;
  wal_sampler.join();

  std::vector<double> create, send, pay, whole;
  for (const auto& times : per_client) {
    for (const auto& t : times) {
      create.push_back(t.create);
      send.push_back(t.send);
      pay.push_back(t.pay);
      whole.push_back(t.whole);
    }
  }
  const double rate = whole.size() / elapsed;
  std::printf(
      "orders hub, %d clients     %9.0f orders/s  ratio %.2f of raw SQLite's tx/step, %.2f of "
      "its tx/order  (%zu orders, "
      "%ld failed, hub RSS %ld KiB)\n",
      clients, rate, raw.orders_per_second > 0 ? rate / raw.orders_per_second : 0,
      per_order.orders_per_second > 0 ? rate / per_order.orders_per_second : 0, whole.size(),
      failures.load(), hub.rss_kib());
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
  const double steps_per_second = 3 * rate;
  if (steps_per_second > 0) {
    std::printf("  closed loop: %d registers / %.0f steps/s = %.1f ms a step on average\n", clients,
                steps_per_second, 1000.0 * clients / steps_per_second);
  }
  std::error_code ec;
  const auto database_bytes = std::filesystem::file_size(dir.path() / "kelpo.db", ec);
  constexpr std::uintmax_t kWalBound = 64u << 20;
  std::printf("  WAL peak %.1f MB against a bound of %.0f MB (%s; the database %.1f MB)\n",
              wal_peak / 1e6, kWalBound / 1e6, wal_peak < kWalBound ? "within" : "PAST IT",
              database_bytes / 1e6);
  print_memory_after_load(hub, idle, "the orders");
  if (!first_failure.empty()) std::printf("first failure: %s\n", first_failure.c_str());
  return 0;
} catch (const std::exception& e) {
  std::printf("orders benchmark could not run: %s\n", e.what());
  return 0;  // a benchmark never fails a build
}

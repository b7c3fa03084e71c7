// What the scale benchmark's reads do inside SQLite, on a database it kept
// (KELPO_BENCH_SCALE_KEEP): the first page of orders, the one-day and 90-day sales reports and
// the dashboard, each called through the store as its route calls it, at a fixed "now" (the
// newest order's time), on one read connection as a request gets it; then the same reads
// through the hub's router in this process, with a staff session signed in. For each read: its
// median and fastest time (the fastest says most on a busy machine); then, statement by
// statement, how often it ran, its time, the virtual machine steps and the steps of full scans
// SQLite counted, the pages it found in and missed from the connection's cache, and its query
// plan. Writes each store read's JSON answer to a folder when one is named, to compare answers
// before and after a change. Opening the store runs its migrations: give it a copy.
// Usage: kelpo_bench_scale_plans DATABASE [ANSWERS_FOLDER]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/id.hpp"
#include "core/json/write.hpp"
#include "core/orders/summary_records.hpp"
#include "core/reports/dashboard.hpp"
#include "hub/api/router.hpp"
#include "hub/hub.hpp"
#include "hub/state.hpp"
#include "hub/store_seams.hpp"
#include "store/open_options.hpp"
#include "store/orders/order_list.hpp"
#include "store/sales/dashboard.hpp"
#include "store/sales/sales.hpp"
#include "store/store.hpp"

namespace {

namespace store = kelpo::store;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDayMs = 86'400'000;
constexpr int kTimedRuns = 21;

struct StatementCost {
  int runs = 0;
  double us = 0;
  long long vm_steps = 0;
  long long fullscan_steps = 0;
  long long sorts = 0;
  long long cache_hits = 0;
  long long cache_misses = 0;
};

struct Tracer {
  bool on = false;
  std::map<sqlite3_stmt*, Clock::time_point> started;
  std::map<std::string, StatementCost> costs;
  std::vector<std::string> order;
};

int cache_status(sqlite3* db, int op) {
  int now = 0;
  int high = 0;
  sqlite3_db_status(db, op, &now, &high, 1);
  return now;
}

// SQLite's own profile time counts whole milliseconds: a statement's time is taken from its
// first step (SQLITE_TRACE_STMT) to its end (SQLITE_TRACE_PROFILE) on the steady clock.
int on_trace(unsigned kind, void* context, void* statement, void*) {
  auto& tracer = *static_cast<Tracer*>(context);
  auto* stmt = static_cast<sqlite3_stmt*>(statement);
  if (kind == SQLITE_TRACE_STMT) {
    tracer.started[stmt] = Clock::now();
    return 0;
  }
  const auto ended = Clock::now();
  const long long vm = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
  const long long full = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
  const long long sorts = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_SORT, 1);
  const int hits = cache_status(sqlite3_db_handle(stmt), SQLITE_DBSTATUS_CACHE_HIT);
  const int misses = cache_status(sqlite3_db_handle(stmt), SQLITE_DBSTATUS_CACHE_MISS);
  if (!tracer.on) return 0;
  const std::string sql = sqlite3_sql(stmt);
  auto [slot, added] = tracer.costs.try_emplace(sql);
  if (added) tracer.order.push_back(sql);
  StatementCost& cost = slot->second;
  ++cost.runs;
  const auto start = tracer.started.find(stmt);
  if (start != tracer.started.end()) {
    cost.us += std::chrono::duration<double, std::micro>(ended - start->second).count();
  }
  cost.vm_steps += vm;
  cost.fullscan_steps += full;
  cost.sorts += sorts;
  cost.cache_hits += hits;
  cost.cache_misses += misses;
  return 0;
}

std::string first_line(const std::string& sql) {
  std::string line = sql.substr(0, sql.find('\n'));
  return line.size() > 90 ? line.substr(0, 90) + "…" : line;
}

void print_plan(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* plan = nullptr;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) !=
      SQLITE_OK) {
    std::printf("        (no plan: %s)\n", sqlite3_errmsg(db));
    return;
  }
  while (sqlite3_step(plan) == SQLITE_ROW) {
    std::printf("        %s\n", reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
  }
  sqlite3_finalize(plan);
}

struct Read {
  const char* name;
  const char* file;
  std::function<std::string(store::db::Connection&)> answer;
};

template <class T>
std::string json_of(store::StoreResult<T> result) {
  if (!result) throw std::runtime_error("read failed: " + result.error().text());
  return kelpo::core::json::write(*result);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2) {
    std::printf("usage: kelpo_bench_scale_plans DATABASE [ANSWERS_FOLDER]\n");
    return 0;
  }
  auto opened = store::Store::open(argv[1]);
  if (!opened) throw std::runtime_error("cannot open the store: " + opened.error().text());
  auto lease = opened->acquire();
  if (!lease) throw std::runtime_error("no read connection: " + lease.error().text());
  store::db::Connection& connection = lease->connection();

  auto now = connection.query("SELECT MAX(created_at) FROM orders").fetch_scalar<std::int64_t>();
  if (!now) throw std::runtime_error("no orders");
  const std::int64_t at = *now + 1'000;
  const auto orders =
      connection.query("SELECT COUNT(*) FROM orders").fetch_scalar<std::int64_t>().value_or(0);
  std::printf("%lld orders, now %lld\n", static_cast<long long>(orders),
              static_cast<long long>(at));

  const std::vector<Read> reads = {
      {"first page of orders", "orders.json",
       [](store::db::Connection& c) {
         return json_of(store::orders::list_orders(c, std::nullopt, 50));
       }},
      {"one-day report", "day.json",
       [at](store::db::Connection& c) {
         return json_of(store::sales::sales_report(c, at - kDayMs, at + 1));
       }},
      {"90-day report", "ninety.json",
       [at](store::db::Connection& c) {
         return json_of(store::sales::sales_report(c, at - 90 * kDayMs, at + 1));
       }},
      {"dashboard", "dashboard.json",
       [at](store::db::Connection& c) { return json_of(store::sales::dashboard(c, at)); }},
  };

  Tracer tracer;
  const auto measure = [&](const char* name, const std::function<std::string()>& call,
                           const char* file) {
    std::string answer = call();  // warms the connection's cache
    std::vector<double> times;
    for (int run = 0; run < kTimedRuns; ++run) {
      const auto start = Clock::now();
      answer = call();
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    tracer.on = true;
    tracer.costs.clear();
    tracer.order.clear();
    call();
    tracer.on = false;
    std::printf("== %s: median %.3f ms, fastest %.3f ms of %d, answer %zu bytes\n", name,
                times[times.size() / 2], times.front(), kTimedRuns, answer.size());
    for (const std::string& sql : tracer.order) {
      const StatementCost& cost = tracer.costs[sql];
      std::printf(
          "  %3d x %8.1f us  vm %8lld  full-scan %7lld  sorts %lld  pages hit %6lld miss %4lld"
          "  %s\n",
          cost.runs, cost.us, cost.vm_steps, cost.fullscan_steps, cost.sorts, cost.cache_hits,
          cost.cache_misses, first_line(sql).c_str());
      print_plan(connection.handle(), sql);
    }
    if (file != nullptr && argc > 2) {
      std::filesystem::create_directories(argv[2]);
      std::ofstream(std::filesystem::path(argv[2]) / file) << answer << '\n';
    }
  };
  sqlite3_trace_v2(connection.handle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, on_trace,
                   &tracer);
  for (const Read& read : reads) {
    measure(
        read.name, [&] { return read.answer(connection); }, read.file);
  }
  sqlite3_trace_v2(connection.handle(), 0, nullptr, nullptr);

  // The same reads through the hub's router in this process, as a request runs them: every
  // statement of the request, its staff session's check included.
  store::OpenOptions options;
  options.pool.on_open = [&tracer](store::db::Connection& c) {
    sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, on_trace, &tracer);
  };
  auto routed = store::Store::open(argv[1], options);
  if (!routed) throw std::runtime_error("cannot open the store: " + routed.error().text());
  auto state = std::make_shared<kelpo::hub::ServerState>();
  state->local_token = kelpo::core::id::new_id();
  state->store.emplace(std::move(*routed));
  kelpo::hub::connect_store_seams(*state);
  const auto router = kelpo::hub::router(state);
  const auto call = [&](std::string_view method, const std::string& target, const std::string& body,
                        const std::string& session) {
    kelpo::hub::Request request;
    request.method = kelpo::hub::method_from_text(method);
    request.method_name = std::string(method);
    const auto question = target.find('?');
    request.path = "/api/v1" + target.substr(0, question);
    if (question != std::string::npos) request.query = target.substr(question + 1);
    request.headers.add("Authorization", "Bearer " + state->local_token);
    if (!body.empty()) request.headers.add("Content-Type", "application/json");
    if (!session.empty()) request.headers.add("X-Staff-Session", session);
    request.body = body;
    const auto response = router->handle(request);
    if (response.status >= 300) {
      throw std::runtime_error(target + " answered " + std::to_string(response.status) + ": " +
                               response.body);
    }
    return response.body;
  };
  const std::string directory = call("GET", "/staff/directory", "", "");
  const auto id_at = directory.find("\"id\":\"");
  if (id_at == std::string::npos) throw std::runtime_error("no staff: " + directory);
  const std::string owner = directory.substr(id_at + 6, directory.find('"', id_at + 6) - id_at - 6);
  const std::string signed_in =
      call("POST", "/sessions", R"({"staffId":")" + owner + R"(","pin":"0123"})", "");
  const auto token_at = signed_in.find("\"token\":\"");
  if (token_at == std::string::npos) throw std::runtime_error("no session: " + signed_in);
  const std::string session =
      signed_in.substr(token_at + 9, signed_in.find('"', token_at + 9) - token_at - 9);
  const auto period = [at](std::int64_t days) {
    return "/reports/sales?from=" + std::to_string(at - days * kDayMs) +
           "&to=" + std::to_string(at + 1);
  };
  const std::pair<const char*, std::string> targets[] = {
      {"GET /orders", "/orders"},
      {"GET one-day report", period(1)},
      {"GET 90-day report", period(90)},
      {"GET /reports/dashboard", "/reports/dashboard"},
  };
  for (const auto& [name, target] : targets) {
    measure(
        name, [&] { return call("GET", target, "", session); }, nullptr);
  }
  return 0;
} catch (const std::exception& e) {
  std::printf("scale plans could not run: %s\n", e.what());
  return 0;
}

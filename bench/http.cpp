// HTTP figures of the hub against a ceiling measured in the same run: a trivial Beast coroutine
// server (bench/support/trivial_server) and `kelpo hub` (a child process, loopback, the local
// token) answering GET /health and GET /sessions/current, each under wrk -t4 at 16 and 64
// connections. The two are measured in turns (the ceiling, then each hub target, and again, in
// `rounds` rounds) so that a busy moment of a shared machine falls on both sides alike rather
// than on whichever came first. Prints each measurement with its ratio to the ceiling of its own
// round, then per target the ratio of the medians over the rounds. The rate compares servers
// of different sizes (the trivial one runs on half the cores, the hub on its own I/O threads), so
// beside it each server's CPU time per request is printed, and per target the ratio of the
// trivial server's median cost to the hub's: what serving one request costs, whatever the threads.
// Usage: kelpo_bench_http [seconds=10] [rounds=3]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <thread>
#include <vector>

#include "support/hub_process.hpp"
#include "support/resident_memory.hpp"
#include "support/trivial_server.hpp"
#include "support/wrk.hpp"

using namespace kelpo::bench;

namespace {

double ratio(double hub, double ceiling) { return ceiling > 0 ? hub / ceiling : 0; }

// A wrk run against a server in process `server`, with the CPU that process spent on it.
struct Measured {
  WrkFigures figures;
  double cpu_us_per_request = 0;
};

Measured measure(const WrkRun& run, pid_t server) {
  const double cpu_before = cpu_seconds(server);
  Measured m{run_wrk(run)};
  const double requests = m.figures.requests_per_second * run.seconds;
  if (requests > 0) m.cpu_us_per_request = 1e6 * (cpu_seconds(server) - cpu_before) / requests;
  return m;
}

}  // namespace

int main(int argc, char** argv) try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines show as they come, also through a pipe
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int connection_counts[] = {16, 64};
  // Half the cores this process may run on (a `taskset` narrows them, and the hub and wrk
  // inherit that), the rest left to the load generator.
  cpu_set_t allowed;
  const int cores = sched_getaffinity(0, sizeof(allowed), &allowed) == 0
                        ? CPU_COUNT(&allowed)
                        : static_cast<int>(std::thread::hardware_concurrency());
  const int server_threads = std::max(2, cores / 2);

  // Both servers stay up for the whole run; only the one being measured has load.
  TrivialServer trivial(server_threads);
  TempFolder dir("http");
  SeededStaff staff;
  seed_store(dir.path(), [&](kelpo::store::Store& store) { staff = seed_staff(store); });
  HubProcess hub(dir.path());
  const std::string auth = "Authorization: Bearer " + hub.token();
  struct Target {
    const char* name;
    std::string path;
    std::vector<std::string> headers;
  };
  const Target targets[] = {
      {"GET /health", "/health", {}},
      {"GET /sessions/current",
       "/sessions/current",
       {auth, "X-Staff-Session: " + staff.session_token}},
  };

  for (int c : connection_counts) {
    std::vector<double> ceilings, ceiling_costs;
    std::map<std::size_t, std::vector<double>> hub_rates, hub_costs;
    for (int round = 1; round <= rounds; ++round) {
      // The trivial server runs in this process, whose other threads wait for wrk.
      const Measured ceiling =
          measure({.url = "http://127.0.0.1:" + std::to_string(trivial.port()) + "/health",
                   .connections = c,
                   .seconds = seconds},
                  ::getpid());
      ceilings.push_back(ceiling.figures.requests_per_second);
      ceiling_costs.push_back(ceiling.cpu_us_per_request);
      std::printf("http round %d trivial-beast (%d threads) c%-3d %s  cpu %.1f us/request\n", round,
                  server_threads, c, describe(ceiling.figures).c_str(), ceiling.cpu_us_per_request);
      for (std::size_t t = 0; t < std::size(targets); ++t) {
        const Measured m = measure({.url = hub.base_url() + targets[t].path,
                                    .connections = c,
                                    .seconds = seconds,
                                    .headers = targets[t].headers},
                                   hub.pid());
        hub_rates[t].push_back(m.figures.requests_per_second);
        hub_costs[t].push_back(m.cpu_us_per_request);
        std::printf(
            "http round %d %-22s c%-3d %s  ratio %.2f of this round's trivial  cpu %.1f "
            "us/request\n",
            round, targets[t].name, c, describe(m.figures).c_str(),
            ratio(m.figures.requests_per_second, ceiling.figures.requests_per_second),
            m.cpu_us_per_request);
      }
    }
    const double ceiling_median = percentile(ceilings, 50);
    const double ceiling_cost = percentile(ceiling_costs, 50);
    for (std::size_t t = 0; t < std::size(targets); ++t) {
      const double hub_median = percentile(hub_rates[t], 50);
      const double hub_cost = percentile(hub_costs[t], 50);
      std::printf(
          "http %-22s c%-3d median %.0f req/s against the trivial server's %.0f over %d rounds:"
          " ratio %.2f; cpu %.1f us/request against %.1f: ratio %.2f\n",
          targets[t].name, c, hub_median, ceiling_median, rounds, ratio(hub_median, ceiling_median),
          hub_cost, ceiling_cost, ratio(ceiling_cost, hub_cost));
    }
  }
  return 0;
} catch (const std::exception& e) {
  std::printf("http benchmark could not run: %s\n", e.what());
  return 0;  // a benchmark never fails a build
}

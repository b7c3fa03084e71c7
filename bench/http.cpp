// HTTP figures of the hub against a ceiling measured in the same run: a trivial Beast coroutine
// server (bench/support/trivial_server) and `kelpo hub` (a child process, loopback, the local
// token) answering GET /health and GET /sessions/current, each under wrk -t4 at 16 and 64
// connections. The two are measured in turns (the ceiling, then each hub target, and again, in
// `rounds` rounds) so that a busy moment of a shared machine falls on both sides alike rather
// than on whichever came first. Prints each measurement with its ratio to the ceiling of its own
// round, then per target the ratio of the medians over the rounds.
// Usage: kelpo_bench_http [seconds=10] [rounds=3]
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <thread>
#include <vector>

#include "support/hub_process.hpp"
#include "support/trivial_server.hpp"
#include "support/wrk.hpp"

using namespace kelpo::bench;

namespace {

double ratio(double hub, double ceiling) { return ceiling > 0 ? hub / ceiling : 0; }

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
    std::vector<double> ceilings;
    std::map<std::size_t, std::vector<double>> hub_rates;
    for (int round = 1; round <= rounds; ++round) {
      const WrkFigures ceiling =
          run_wrk({.url = "http://127.0.0.1:" + std::to_string(trivial.port()) + "/health",
                   .connections = c,
                   .seconds = seconds});
      ceilings.push_back(ceiling.requests_per_second);
      std::printf("http round %d trivial-beast (%d threads) c%-3d %s\n", round, server_threads, c,
                  describe(ceiling).c_str());
      for (std::size_t t = 0; t < std::size(targets); ++t) {
        const WrkFigures f = run_wrk({.url = hub.base_url() + targets[t].path,
                                      .connections = c,
                                      .seconds = seconds,
                                      .headers = targets[t].headers});
        hub_rates[t].push_back(f.requests_per_second);
        std::printf("http round %d %-22s c%-3d %s  ratio %.2f of this round's trivial\n", round,
                    targets[t].name, c, describe(f).c_str(),
                    ratio(f.requests_per_second, ceiling.requests_per_second));
      }
    }
    const double ceiling_median = percentile(ceilings, 50);
    for (std::size_t t = 0; t < std::size(targets); ++t) {
      const double hub_median = percentile(hub_rates[t], 50);
      std::printf(
          "http %-22s c%-3d median %.0f req/s against the trivial server's %.0f over %d rounds:"
          " ratio %.2f\n",
          targets[t].name, c, hub_median, ceiling_median, rounds,
          ratio(hub_median, ceiling_median));
    }
  }
  return 0;
} catch (const std::exception& e) {
  std::printf("http benchmark could not run: %s\n", e.what());
  return 0;  // a benchmark never fails a build
}

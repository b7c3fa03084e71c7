// HTTP figures of the hub against a ceiling measured in the same run: a trivial Beast coroutine
// server (bench/support/trivial_server) and then `kelpo hub` (a child process, loopback, the local
// token) answering GET /health and GET /sessions/current, each under wrk -t4 at 16 and 64
// connections. Prints req/s, p50, p99 and the ratio to the trivial server at the same load.
// Usage: kelpo_bench_http [seconds=10]
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <thread>

#include "support/hub_process.hpp"
#include "support/trivial_server.hpp"
#include "support/wrk.hpp"

using namespace kelpo::bench;

int main(int argc, char** argv) try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines show as they come, also through a pipe
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int connection_counts[] = {16, 64};
  // Half the cores this process may run on (a `taskset` narrows them, and the hub and wrk
  // inherit that), the rest left to the load generator.
  cpu_set_t allowed;
  const int cores = sched_getaffinity(0, sizeof(allowed), &allowed) == 0
                        ? CPU_COUNT(&allowed)
                        : static_cast<int>(std::thread::hardware_concurrency());
  const int server_threads = std::max(2, cores / 2);

  std::map<int, WrkFigures> ceiling;
  {
    TrivialServer trivial(server_threads);
    for (int c : connection_counts) {
      ceiling[c] = run_wrk({.url = "http://127.0.0.1:" + std::to_string(trivial.port()) + "/health",
                            .connections = c,
                            .seconds = seconds});
      std::printf("http trivial-beast (%d threads) c%-3d %s\n", server_threads, c,
                  describe(ceiling[c]).c_str());
    }
  }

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
  for (const auto& target : targets) {
    for (int c : connection_counts) {
      auto f = run_wrk({.url = hub.base_url() + target.path,
                        .connections = c,
                        .seconds = seconds,
                        .headers = target.headers});
      const double ratio = ceiling[c].requests_per_second > 0
                               ? f.requests_per_second / ceiling[c].requests_per_second
                               : 0;
      std::printf("http %-22s c%-3d %s  ratio %.2f of trivial\n", target.name, c,
                  describe(f).c_str(), ratio);
    }
  }
  return 0;
} catch (const std::exception& e) {
  std::printf("http benchmark could not run: %s\n", e.what());
  return 0;  // a benchmark never fails a build
}

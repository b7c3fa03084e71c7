#pragma once

// Runs the `wrk` load generator (Debian package `wrk`) and reads its figures.

#include <optional>
#include <string>
#include <vector>

namespace kelpo::bench {

struct WrkRun {
  std::string url;
  int threads = 4;
  int connections = 64;
  int seconds = 10;
  std::vector<std::string> headers = {};  // "Name: value"
  std::optional<std::string> script =
      std::nullopt;  // a Lua file (method, body, per-request changes)
};

struct WrkFigures {
  double requests_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long non_2xx = 0;  // answers outside 2xx/3xx, and socket errors
  bool ok = false;
  std::string raw;  // wrk's own output, shown when a figure is missing
};

WrkFigures run_wrk(const WrkRun& run);

// "12345 req/s  p50 0.41 ms  p99 2.10 ms"
std::string describe(const WrkFigures& f);

}  // namespace kelpo::bench

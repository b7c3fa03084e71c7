#include "support/wrk.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <vector>

namespace kelpo::bench {

namespace {

double to_ms(double value, const std::string& unit) {
  if (unit == "us") return value / 1000.0;
  if (unit == "s") return value * 1000.0;
  return value;  // ms
}

}  // namespace

WrkFigures run_wrk(const WrkRun& run) {
  std::vector<std::string> args = {"wrk", "--latency", "-t" + std::to_string(run.threads),
                                   "-c" + std::to_string(run.connections),
                                   "-d" + std::to_string(run.seconds) + "s"};
  for (const auto& h : run.headers) {
    args.push_back("-H");
    args.push_back(h);
  }
  if (run.script) {
    args.push_back("-s");
    args.push_back(*run.script);
  }
  args.push_back(run.url);
  WrkFigures f;
  int out[2];
  if (::pipe(out) != 0) return f;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    // wrk sizes its event loop by its connection count and fails on descriptors above it: the
    // benchmark's own sockets (a thousand WebSocket sessions) must not be inherited.
    ::close_range(3, ~0U, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("wrk", argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    f.raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);

  std::smatch m;
  static const std::regex rps(R"(Requests/sec:\s+([0-9.]+))");
  static const std::regex p50(R"(\n\s+50%\s+([0-9.]+)(us|ms|s)\b)");
  static const std::regex p99(R"(\n\s+99%\s+([0-9.]+)(us|ms|s)\b)");
  static const std::regex non2xx(R"(Non-2xx or 3xx responses:\s+(\d+))");
  static const std::regex errors(
      R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))");
  bool have = true;
  if (std::regex_search(f.raw, m, rps)) {
    f.requests_per_second = std::stod(m[1]);
  } else {
    have = false;
  }
  if (std::regex_search(f.raw, m, p50)) {
    f.p50_ms = to_ms(std::stod(m[1]), m[2]);
  } else {
    have = false;
  }
  if (std::regex_search(f.raw, m, p99)) {
    f.p99_ms = to_ms(std::stod(m[1]), m[2]);
  } else {
    have = false;
  }
  if (std::regex_search(f.raw, m, non2xx)) f.non_2xx += std::stol(m[1]);
  if (std::regex_search(f.raw, m, errors)) {
    for (int i = 1; i <= 4; ++i) f.non_2xx += std::stol(m[i]);
  }
  f.ok = have;
  return f;
}

std::string describe(const WrkFigures& f) {
  if (!f.ok) return "wrk gave no figures:\n" + f.raw;
  char line[160];
  std::snprintf(line, sizeof line, "%9.0f req/s  p50 %6.2f ms  p99 %6.2f ms%s",
                f.requests_per_second, f.p50_ms, f.p99_ms,
                f.non_2xx > 0 ? "  (errors or non-2xx answers!)" : "");
  return line;
}

}  // namespace kelpo::bench

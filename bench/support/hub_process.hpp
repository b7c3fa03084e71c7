#pragma once

// A hub child process (`kelpo-hub`) on a data folder of its own, for load benchmarks that must see
// the hub as a device does: over loopback, in another process, with its own memory figures.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/resident_memory.hpp"

namespace kelpo::store {
class Store;
}

namespace kelpo::bench {

// The hub program beside this benchmark's build tree (build/<preset>/src/app/kelpo-hub, the hub
// without the window's libraries), or $KELPO_HUB_BIN when set.
std::filesystem::path hub_binary();

// In a forked child: replaces it with the hub on `data_dir`, on a free loopback port, no network
// port and no announcement. A binary named `kelpo` is run as `kelpo hub`, which measures the
// program with its window's libraries. The hub ends with `parent` (the benchmark that forked it,
// which must fork from the thread that lives as long as it). Returns only when the exec failed.
void exec_hub(const std::filesystem::path& binary, const std::filesystem::path& data_dir,
              pid_t parent);

// A fresh temp folder removed when the object goes.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class HubProcess {
 public:
  // Starts the hub on `data_dir` (its store already made and seeded by the caller) and waits, at
  // most 20 s, for its loopback address and local token. Throws std::runtime_error on failure.
  explicit HubProcess(const std::filesystem::path& data_dir);
  // SIGTERM, then SIGKILL after 10 s.
  ~HubProcess();
  HubProcess(const HubProcess&) = delete;
  HubProcess& operator=(const HubProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }
  // Resident set size in KiB, from /proc; 0 when it cannot be read.
  long rss_kib() const { return resident_memory().total_kib; }
  ResidentMemory resident_memory() const { return bench::resident_memory(pid_); }
  // The same once the hub has been left alone past its next trim of freed memory (every 5 s
  // while it runs): what it keeps at rest, not what a burst has freed but not yet given back.
  ResidentMemory settled_memory() const;

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
};

// Prints the hub's memory after a load (`what`, as in "after the reads") against `idle`, taken
// before it: right after, and settled, each with its ratio to idle, and the targets: idle under
// 40 MiB, settled within 1.5x of idle. Waits for the settled figure.
void print_memory_after_load(const HubProcess& hub, const ResidentMemory& idle, const char* what);

// Opens (migrating) the store at `data_dir`/kelpo.db, runs `seed` on it, and closes it.
void seed_store(const std::filesystem::path& data_dir,
                const std::function<void(store::Store&)>& seed);

// An owner signed in on the hub's own interface: its session token (for x-staff-session) and a
// second member that PATCH /staff can rename.
struct SeededStaff {
  std::string owner_id;
  std::string session_token;
  std::string member_id;
};
SeededStaff seed_staff(store::Store& store);

// Nearest-rank percentile of `values` (sorted in place), p in [0, 100].
double percentile(std::vector<double>& values, double p);

}  // namespace kelpo::bench

#include "support/hub_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/id.hpp"
#include "hub/api/token.hpp"
#include "store/staff/staff_sessions.hpp"
#include "store/store.hpp"

namespace kelpo::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path hub_binary() {
  if (const char* set = std::getenv("KELPO_HUB_BIN")) return set;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "app" /
         "kelpo-hub";
}

void exec_hub(const fs::path& binary, const fs::path& data_dir, pid_t parent) {
  // A benchmark that crashes or is killed must not leave its hub running for the next one to
  // measure beside: the hub is stopped with it (and not started when it is already gone).
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) return;
  const char* program = binary.c_str();
  if (binary.filename() == "kelpo") {
    ::execl(program, program, "hub", "--data-dir", data_dir.c_str(), "--lan-port", "0",
            "--no-announce", static_cast<char*>(nullptr));
  } else {
    ::execl(program, program, "--data-dir", data_dir.c_str(), "--lan-port", "0", "--no-announce",
            static_cast<char*>(nullptr));
  }
}

TempFolder::TempFolder(const std::string& tag) {
  path_ = fs::temp_directory_path() /
          ("kelpo-bench-" + tag + "-" + std::to_string(::getpid()) + "-" + core::id::new_id());
  fs::create_directories(path_);
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

HubProcess::HubProcess(const fs::path& data_dir) {
  const fs::path binary = hub_binary();
  const fs::path log = data_dir / "hub.log";
  // A hub started before on this folder left its log and token: neither may be taken for this
  // one's.
  std::error_code ignored;
  fs::remove(log, ignored);
  fs::remove(data_dir / "local-token", ignored);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::close_range(3, ~0U, 0);  // the benchmark's own sockets stay its own
    exec_hub(binary, data_dir, parent);
    ::_exit(127);
  }
  const std::regex api(R"(API on http://127\.0\.0\.1:(\d+)/api/v1)");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    std::ifstream token_file(data_dir / "local-token");
    std::string token;
    if (std::regex_search(s, m, api) && std::getline(token_file, token) && !token.empty()) {
      port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
      token_ = token;
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("kelpo hub exited at start: " + s);
    }
    std::this_thread::sleep_for(20ms);
  }
  throw std::runtime_error("kelpo hub did not start within 20 s");
}

HubProcess::~HubProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

ResidentMemory HubProcess::settled_memory() const {
  std::this_thread::sleep_for(6s);
  return resident_memory();
}

void print_memory_after_load(const HubProcess& hub, const ResidentMemory& idle, const char* what) {
  constexpr double kIdleTargetMib = 40;
  constexpr double kSettledTargetRatio = 1.5;
  const ResidentMemory after = hub.resident_memory();
  const ResidentMemory settled = hub.settled_memory();
  const auto ratio = [&idle](const ResidentMemory& m) {
    return idle.total_kib > 0 ? static_cast<double>(m.total_kib) / idle.total_kib : 0;
  };
  std::printf("  hub RSS idle %s\n", describe(idle).c_str());
  std::printf("  hub RSS right after %s %s, %.2fx idle\n", what, describe(after).c_str(),
              ratio(after));
  std::printf("  hub RSS settled after %s %s, %.2fx idle\n", what, describe(settled).c_str(),
              ratio(settled));
  std::printf("  memory targets: idle under %.0f MiB %s, settled within %.1fx of idle %s\n",
              kIdleTargetMib, idle.total_kib / 1024.0 < kIdleTargetMib ? "met" : "missed",
              kSettledTargetRatio, ratio(settled) <= kSettledTargetRatio ? "met" : "missed");
}

void seed_store(const fs::path& data_dir, const std::function<void(store::Store&)>& seed) {
  auto opened = store::Store::open(data_dir / "kelpo.db");
  if (!opened) throw std::runtime_error("cannot open the store: " + opened.error().text());
  seed(*opened);
}

namespace {

void must(const store::db::Result<std::uint64_t>& done, const char* what) {
  if (!done) throw std::runtime_error(std::string(what) + ": " + done.error().text());
}

}  // namespace

SeededStaff seed_staff(store::Store& store) {
  SeededStaff seeded;
  seeded.owner_id = core::id::new_id();
  seeded.member_id = core::id::new_id();
  const std::int64_t now = core::id::now_ms();
  constexpr const char* kInsert =
      "INSERT INTO staff (id, name, pin_hash, role, created_at, updated_at)"
      " VALUES (?, ?, 'not-a-phc-string', ?, ?, ?)";
  seeded.session_token = hub::new_token();
  // The store's read connections refuse writes: every row goes through the writer.
  auto tx = store.begin();
  if (!tx) throw std::runtime_error(tx.error().text());
  must(tx->query(kInsert, seeded.owner_id, "Bench Owner", "owner", now, now).execute(), "owner");
  must(tx->query(kInsert, seeded.member_id, "Bench Cashier", "cashier", now, now).execute(),
       "member");
  // No device: a session of the hub's own interface, honoured on loopback only.
  auto inserted = store::staff::insert_session(*tx, hub::auth::hash_token(seeded.session_token),
                                               seeded.owner_id, now + 24LL * 3600 * 1000, {}, now);
  if (!inserted) throw std::runtime_error(inserted.error().text());
  if (auto committed = tx->commit(); !committed) throw std::runtime_error("seed commit");
  return seeded;
}

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace kelpo::bench

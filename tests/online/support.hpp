#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "online/http_client.hpp"
#include "online/key_values.hpp"
#include "online/shared.hpp"
#include "online/tasks.hpp"
#include "store/online/dead_letters.hpp"

// Small fixtures of the online link's tests: key-value rows in memory, a pinned monotonic clock
// whose sleeps only record themselves, one whose sleeps wait for the test, collected log lines,
// and the fake service process.
namespace kelpo::online::testing {

class MemoryKeyValues : public KeyValues {
 public:
  store::StoreResult<std::optional<std::string>> get(std::string_view key) override {
    std::lock_guard lock(mutex_);
    auto found = rows_.find(std::string(key));
    if (found == rows_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(found->second);
  }
  store::StoreResult<void> set(std::vector<std::pair<std::string, std::string>> pairs) override {
    std::lock_guard lock(mutex_);
    for (auto& [key, value] : pairs) rows_[key] = value;
    return {};
  }
  store::StoreResult<void> remove(std::string_view key) override {
    std::lock_guard lock(mutex_);
    rows_.erase(std::string(key));
    return {};
  }
  // Unbounded: the bound is the store's, tested there.
  store::StoreResult<std::vector<bool>> keep_dead_letters(
      const std::vector<core::DeadLetter>& letters) override {
    std::lock_guard lock(mutex_);
    ++dead_letter_writes_;
    std::vector<bool> added;
    for (const auto& letter : letters) {
      const std::string key = std::string(store::dead_letters::kPrefix) + letter.id;
      added.push_back(!rows_.contains(key));
      rows_[key] = core::json::write(letter);
    }
    return added;
  }
  // How many writes kept dead letters.
  int dead_letter_writes() {
    std::lock_guard lock(mutex_);
    return dead_letter_writes_;
  }
  std::map<std::string, std::string> rows() {
    std::lock_guard lock(mutex_);
    return rows_;
  }
  void put(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    rows_[key] = value;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> rows_;
  int dead_letter_writes_ = 0;
};

// Pre-orders as the intake hands them over; `failing` makes every placement fail as a busy
// store would.
class FakePreOrders : public PreOrders {
 public:
  std::expected<void, Error> place(const core::online::IncomingOrder& order) override {
    if (failing) return std::unexpected(Error::other("database is locked"));
    std::lock_guard lock(mutex_);
    placed_.push_back(order.id);
    return {};
  }
  std::expected<void, Error> cancel(const std::string& order_id) override {
    std::lock_guard lock(mutex_);
    cancelled_.push_back(order_id);
    return {};
  }
  std::vector<std::string> placed() {
    std::lock_guard lock(mutex_);
    return placed_;
  }
  std::vector<std::string> cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  std::atomic<bool> failing{false};

 private:
  std::mutex mutex_;
  std::vector<std::string> placed_;
  std::vector<std::string> cancelled_;
};

// Time moves only by the sleeps it is asked for and by `advance`.
class PinnedSleeper : public Sleeper {
 public:
  std::chrono::milliseconds now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  boost::asio::awaitable<void> sleep(std::chrono::milliseconds duration) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
      now_ += duration;
    }
    co_return;
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::milliseconds now_{1'000'000};
  std::vector<std::chrono::milliseconds> sleeps_;
};

// Time moves only when the test opens the gate: each sleep records how long it was asked for and
// waits until `open`, after which every sleep ends at once. The link's runtime has one thread,
// so the cancels `open` posts there always find the sleeps that were recorded before.
class GatedSleeper : public Sleeper {
 public:
  std::chrono::milliseconds now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  boost::asio::awaitable<void> sleep(std::chrono::milliseconds duration) override {
    auto executor = co_await boost::asio::this_coro::executor;
    auto timer = std::make_shared<boost::asio::steady_timer>(
        executor, boost::asio::steady_timer::time_point::max());
    bool wait = false;
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
      if (!open_) {
        timers_.push_back(timer);
        wait = true;
      }
    }
    if (wait) {
      co_await timer->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  void open() {
    std::vector<std::shared_ptr<boost::asio::steady_timer>> waiting;
    {
      std::lock_guard lock(mutex_);
      open_ = true;
      waiting.swap(timers_);
    }
    for (auto& timer : waiting) {
      boost::asio::post(timer->get_executor(), [timer] { timer->cancel(); });
    }
  }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  bool open_ = false;
  std::chrono::milliseconds now_{0};
  std::vector<std::chrono::milliseconds> sleeps_;
  std::vector<std::shared_ptr<boost::asio::steady_timer>> timers_;
};

class LogLines {
 public:
  LogLine sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int count_starting(std::string_view prefix) const {
    int n = 0;
    for (const auto& line : lines()) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Runs a coroutine on the runtime's executor and waits for its result.
template <class Awaitable>
auto run(Runtime& runtime, Awaitable awaitable) {
  return boost::asio::co_spawn(runtime.executor(), std::move(awaitable), boost::asio::use_future)
      .get();
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::filesystem::path temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelpo-online-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Starts a program with its arguments; killed (SIGTERM, then waited for) by `stop`.
inline pid_t start_process(std::vector<std::string> argv,
                           std::vector<std::pair<std::string, std::string>> env = {},
                           const std::filesystem::path& output = "/dev/null") {
  const pid_t pid = fork();
  if (pid == 0) {
    for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    FILE* out = std::fopen(output.c_str(), "a");
    if (out != nullptr) {
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    setpgid(0, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline void stop_process(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// The fake service on loopback over TLS with a certificate made for the test.
class FakeService {
 public:
  explicit FakeService(int channel_port = 0) : folder_(temp_folder()) {
    const auto cert = folder_ / "cert.pem";
    const auto key = folder_ / "key.pem";
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
        "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    cert_pem_ = read_file(cert);
    const auto port_file = folder_ / "port";
    pid_ = start_process(
        {"python3", std::string(KELPO_ONLINE_TESTS) + "/fake_service.py", cert.string(),
         key.string(), port_file.string(), std::to_string(channel_port)},
        {}, folder_ / "service.log");
    for (int i = 0; i < 200 && !std::filesystem::exists(port_file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (std::filesystem::exists(port_file)) port_ = std::stoi(read_file(port_file));
  }
  ~FakeService() {
    stop_process(pid_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  bool running() const { return port_ != 0; }
  int port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& cert_pem() const { return cert_pem_; }
  const std::filesystem::path& folder() const { return folder_; }

  HttpOptions http_options() const {
    HttpOptions options;
    options.extra_trust_pem = cert_pem_;
    options.limit = std::chrono::milliseconds(5000);
    return options;
  }

 private:
  std::filesystem::path folder_;
  std::string cert_pem_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace kelpo::online::testing

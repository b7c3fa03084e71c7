// PIN sign-in figures against a running hub (started here as a child process):
//  1. Memory: the hub's resident size idle, right after a burst of staff creates (each one an
//     Argon2 hash), and each second of the 10 idle seconds after it.
//  2. A sign-in storm: many clients sign in over and over, each as its own member, while one more
//     client reads GET /sessions/current; sign-ins per second and their p50/p99, and the
//     reader's p50/p99/max beside its figures on a quiet hub.
// A sign-in answered 503 (the hashing queue is full) is retried after the hinted wait and timed
// from its first try.
// Usage: kelpo_bench_signin [clients=50] [storm seconds=5] [creates=200] [hub binary]
// The binary defaults to the kelpo-hub built beside this bench (support/hub_process.hpp).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json/value.hpp"
#include "core/staff/pin.hpp"
#include "core/staff/pin_hasher.hpp"
#include "support/hub_process.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelpo::core::json::Json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Answer {
  int status = 0;
  std::string body;
};

// One keep-alive HTTP/1.1 connection to the hub's loopback listener, reopened when the hub
// closes it.
class Client {
 public:
  Client(std::string port, std::string token) : port_(std::move(port)), token_(std::move(token)) {}

  Answer call(http::verb method, const std::string& target, const std::string& body = {},
              const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    for (int tries = 0;; ++tries) {
      try {
        if (!stream_) connect();
        http::request<http::string_body> request(method, "/api/v1" + target, 11);
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::authorization, "Bearer " + token_);
        for (const auto& [name, value] : headers) request.set(name, value);
        if (!body.empty()) {
          request.set(http::field::content_type, "application/json");
          request.body() = body;
        }
        request.prepare_payload();
        http::write(*stream_, request);
        http::response<http::string_body> response;
        http::read(*stream_, buffer_, response);
        if (!response.keep_alive()) stream_.reset();
        return {static_cast<int>(response.result_int()), std::move(response.body())};
      } catch (const std::exception&) {
        stream_.reset();
        if (tries == 2) throw;
      }
    }
  }

 private:
  void connect() {
    stream_.emplace(io_);
    asio::ip::tcp::resolver resolver(io_);
    stream_->connect(resolver.resolve("127.0.0.1", port_));
    buffer_.clear();
  }

  asio::io_context io_;
  std::string port_;
  std::string token_;
  std::optional<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
};

// The hub as a child process on a fresh data folder.
struct Hub {
  pid_t pid = -1;
  fs::path dir;
  std::string port;
  std::string token;

  ~Hub() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool start_hub(Hub& hub, const fs::path& binary) {
  hub.dir = fs::temp_directory_path() / ("kelpo-bench-signin-" + std::to_string(::getpid()));
  fs::create_directories(hub.dir / "data");
  const fs::path log = hub.dir / "hub.log";
  const pid_t parent = ::getpid();
  hub.pid = ::fork();
  if (hub.pid == 0) {
    std::FILE* out = std::freopen(log.c_str(), "w", stdout);
    if (out) ::dup2(::fileno(stdout), 2);
    kelpo::bench::exec_hub(binary, hub.dir / "data", parent);
    std::_Exit(127);
  }
  const std::string marker = "API on http://127.0.0.1:";
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string text = read_file(log);
    const auto at = text.find(marker);
    const fs::path token_file = hub.dir / "data" / "local-token";
    if (at != std::string::npos && fs::exists(token_file)) {
      const auto begin = at + marker.size();
      hub.port = text.substr(begin, text.find('/', begin) - begin);
      hub.token = read_file(token_file);
      while (!hub.token.empty() && hub.token.back() == '\n') hub.token.pop_back();
      if (!hub.token.empty()) return true;
    }
    if (::waitpid(hub.pid, nullptr, WNOHANG) == hub.pid) break;
  }
  std::printf("the hub did not start; its log:\n%s\n", read_file(log).c_str());
  return false;
}

double rss_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

std::string member_text(const std::string& body, const std::string& name) {
  auto parsed = kelpo::core::json::parse(body);
  if (!parsed || !parsed->is_object()) return {};
  const Json* value = parsed->find(name);
  return value && value->is_string() ? value->as_string() : std::string();
}

// Retries a call answered 503 (hashing queue full), waiting a little longer each time.
Answer call_through_busy(Client& client, http::verb method, const std::string& target,
                         const std::string& body,
                         const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  for (int wait_ms = 5;; wait_ms = std::min(wait_ms * 2, 100)) {
    Answer answer = client.call(method, target, body, headers);
    if (answer.status != 503) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
}

struct Spread {
  double p50 = 0, p99 = 0, max = 0;
};

Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
  };
  return {at(0.50), at(0.99), values.back()};
}

// Reads GET /sessions/current every 2 ms until `stop`, timing each read.
std::vector<double> probe(const Hub& hub, const std::string& session, std::atomic<bool>& stop) {
  Client client(hub.port, hub.token);
  std::vector<double> took;
  while (!stop) {
    const auto start = Clock::now();
    const Answer answer =
        client.call(http::verb::get, "/sessions/current", {}, {{"x-staff-session", session}});
    took.push_back(ms_since(start));
    if (answer.status != 200) std::printf("probe: unexpected %d\n", answer.status);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return took;
}

std::string pin_of(int i) { return std::to_string(100000 + i); }

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 50;
  const int storm_seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  const int creates = std::max(argc > 3 ? std::atoi(argv[3]) : 200, clients);
  const fs::path binary = argc > 4 ? fs::path(argv[4]) : kelpo::bench::hub_binary();

  Hub hub;
  if (!start_hub(hub, binary)) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double fresh = rss_mib(hub.pid);
  Client admin(hub.port, hub.token);
  const std::string setup =
      R"({"restaurantName":"Bench","currency":"MXN","timezone":"America/Mexico_City",)"
      R"("locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,)"
      R"("isDefault":true}],"ownerName":"Ana","ownerPin":"0123"})";
  if (auto done = call_through_busy(admin, http::verb::post, "/setup", setup,
                                    {{"Idempotency-Key", "setup"}});
      done.status != 201) {
    std::printf("setup answered %d: %s\n", done.status, done.body.c_str());
    return 1;
  }
  const std::string owner_id = [&] {
    const Answer directory = admin.call(http::verb::get, "/staff/directory");
    auto parsed = kelpo::core::json::parse(directory.body);
    return parsed && parsed->is_array() && !parsed->as_array().empty()
               ? parsed->as_array()[0].find("id")->as_string()
               : std::string();
  }();
  const Answer owner_in = call_through_busy(admin, http::verb::post, "/sessions",
                                            R"({"staffId":")" + owner_id + R"(","pin":"0123"})");
  const std::string owner = member_text(owner_in.body, "token");
  if (owner.empty()) {
    std::printf("owner sign-in answered %d: %s\n", owner_in.status, owner_in.body.c_str());
    return 1;
  }

  // 1. Memory around a burst of staff creates, spread over the clients' connections.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double idle = rss_mib(hub.pid);
  std::vector<std::string> staff_ids(static_cast<std::size_t>(creates));
  std::atomic<int> next_create = 0;
  std::atomic<int> failed_creates = 0;
  const auto burst_start = Clock::now();
  {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&] {
        Client client(hub.port, hub.token);
        for (int i = next_create++; i < creates; i = next_create++) {
          const std::string body = R"({"name":"Staff )" + std::to_string(i) +
                                   R"(","role":"cashier","pin":")" + pin_of(i) + "\"}";
          const Answer made =
              call_through_busy(client, http::verb::post, "/staff", body,
                                {{"x-staff-session", owner}, {"Idempotency-Key", "c" + pin_of(i)}});
          if (made.status != 201) ++failed_creates;
          staff_ids[static_cast<std::size_t>(i)] = member_text(made.body, "id");
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  const double burst_s = ms_since(burst_start) / 1000;
  std::printf("memory: fresh hub %.1f MiB\n", fresh);
  std::printf("memory: idle %.1f MiB; after %d staff creates (%.2f s, %d failed) %.1f MiB\n", idle,
              creates, burst_s, failed_creates.load(), rss_mib(hub.pid));
  std::printf("memory: idle seconds after the burst:");
  for (int s = 1; s <= 10; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf(" %.1f", rss_mib(hub.pid));
  }
  const double settled = rss_mib(hub.pid);
  std::printf(" MiB\nmemory: after 10 idle seconds %.1f MiB = %.2f x idle, %.2f x fresh\n", settled,
              settled / idle, settled / fresh);

  // 2. The reader on a quiet hub, then during the storm.
  std::atomic<bool> stop = false;
  std::vector<double> quiet;
  {
    std::thread reader([&] { quiet = probe(hub, owner, stop); });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    reader.join();
  }
  stop = false;
  std::vector<double> during;
  std::thread reader([&] { during = probe(hub, owner, stop); });
  std::mutex mutex;
  std::vector<double> signins;
  std::atomic<int> refused = 0;
  std::atomic<int> busy = 0;
  const auto storm_start = Clock::now();
  const auto storm_end = storm_start + std::chrono::seconds(storm_seconds);
  {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        Client client(hub.port, hub.token);
        const std::string body = R"({"staffId":")" + staff_ids[static_cast<std::size_t>(c)] +
                                 R"(","pin":")" + pin_of(c) + "\"}";
        std::vector<double> mine;
        while (Clock::now() < storm_end) {
          const auto start = Clock::now();
          Answer answer = client.call(http::verb::post, "/sessions", body);
          for (int wait_ms = 5; answer.status == 503; wait_ms = std::min(wait_ms * 2, 100)) {
            ++busy;
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
            answer = client.call(http::verb::post, "/sessions", body);
          }
          if (answer.status == 201) {
            mine.push_back(ms_since(start));
          } else {
            ++refused;
          }
        }
        std::lock_guard lock(mutex);
        signins.insert(signins.end(), mine.begin(), mine.end());
      });
    }
    for (auto& t : threads) t.join();
  }
  const double storm_s = ms_since(storm_start) / 1000;
  stop = true;
  reader.join();

  // The ceiling: Argon2 alone, as many threads verifying a PIN as the hub's hashing pool has.
  const std::size_t pool_threads = kelpo::core::pin::Hasher::Options{}.threads;
  std::atomic<long> verified = 0;
  {
    const std::string stored = kelpo::core::pin::hash_pin(pin_of(0));
    const auto end = Clock::now() + std::chrono::seconds(storm_seconds);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < pool_threads; ++t) {
      threads.emplace_back([&] {
        while (Clock::now() < end) {
          if (kelpo::core::pin::verify_pin(pin_of(0), stored)) ++verified;
        }
        kelpo::core::pin::release_hash_memory();
      });
    }
    for (auto& t : threads) t.join();
  }
  const double ceiling = verified.load() / static_cast<double>(storm_seconds);

  const Spread q = spread(quiet);
  const Spread d = spread(during);
  const Spread s = spread(signins);
  std::printf("reader, quiet hub:        p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  (%zu reads)\n",
              q.p50, q.p99, q.max, quiet.size());
  std::printf("reader, during the storm: p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  (%zu reads)\n",
              d.p50, d.p99, d.max, during.size());
  std::printf(
      "sign-ins: %d clients, %zu in %.2f s = %.1f per s; p50 %.1f ms  p99 %.1f ms  max %.1f ms; "
      "%d busy answers retried, %d other failures\n",
      clients, signins.size(), storm_s, signins.size() / storm_s, s.p50, s.p99, s.max, busy.load(),
      refused.load());
  std::printf(
      "sign-ins ceiling: Argon2 verify alone on %zu threads (the hashing pool's) %.1f per s;"
      " the hub %.2f of it\n",
      pool_threads, ceiling, ceiling > 0 ? signins.size() / storm_s / ceiling : 0);
  std::printf("memory: after the storm %.1f MiB\n", rss_mib(hub.pid));
  return 0;
}

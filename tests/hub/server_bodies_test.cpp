#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hub/api/current_device.hpp"
#include "hub/listener_fixture.hpp"
#include "hub/log_capture.hpp"
#include "hub/loopback_socket.hpp"
#include "hub/net/server.hpp"
#include "hub/net/tls_identity.hpp"

// The request bodies of HTTP/1.1 connections on the network listener: counted with HTTP/2's in
// the listener's held bodies, bounded for strangers, and answered 408 when they do not arrive in
// time.
namespace kelpo::hub {
namespace {

using namespace std::chrono_literals;

// One HTTP/1.1 connection over TLS from a loopback address, as another host's.
class TlsHttp1 {
 public:
  explicit TlsHttp1(std::uint16_t port, const char* source) {
    const auto socket = testing::connect_loopback(port, source);
    fd_ = socket.fd;
    if (!socket.connected) return;
    context_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    connected_ = SSL_connect(ssl_) == 1;
  }
  ~TlsHttp1() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (context_ != nullptr) SSL_CTX_free(context_);
    ::close(fd_);
  }
  TlsHttp1(const TlsHttp1&) = delete;
  TlsHttp1& operator=(const TlsHttp1&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    return connected_ && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
                             static_cast<int>(bytes.size());
  }
  // The status of the answer once its first line has come; 0 when the connection closed
  // without one or nothing came within `wait`.
  int status(std::chrono::milliseconds wait = 10s) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (answer_.find("\r\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (SSL_pending(ssl_) == 0 && (left.count() <= 0 || ::poll(&p, 1, left.count()) <= 0)) {
        return 0;
      }
      char chunk[4096];
      const int n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) return 0;
      answer_.append(chunk, static_cast<std::size_t>(n));
    }
    return std::stoi(answer_.substr(9, 3));
  }

 private:
  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool connected_ = false;
  std::string answer_;
};

std::string post_head(std::size_t declared, const std::string& device = {}) {
  std::string head =
      "POST /pair HTTP/1.1\r\nHost: hub.test\r\nContent-Length: " + std::to_string(declared) +
      "\r\n";
  if (!device.empty()) head += "X-Device: " + device + "\r\n";
  return head + "\r\n";
}

// The network listener with the limits a test gives it; a request naming a device in `X-Device`
// counts as that device's, any other as a stranger's, each admitted with a 2,000,000-byte limit.
class NetworkBodiesTest : public ::testing::Test {
 protected:
  void serve(ServerLimits limits) {
    auto bound = runtime_.bind("127.0.0.1", 0, limits);
    ASSERT_TRUE(bound) << bound.error();
    listener = std::move(*bound);
    dir_ = std::filesystem::temp_directory_path() /
           ("kelpo-bodies-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    auto identity = tls::load_or_create_identity(dir_);
    ASSERT_TRUE(identity) << identity.error();
    auto served = listener->serve_tls(*identity, testing::admitting_devices(),
                                      network_connection_limits(1024));
    ASSERT_TRUE(served) << served.error();
  }
  void TearDown() override {
    listener.reset();
    std::filesystem::remove_all(dir_);
  }
  // Waits (10 s at most) until the listener's count of held bodies satisfies `holds`.
  bool wait_for_counts(const std::function<bool(const h2::HeldBodies::Counts&)>& holds) {
    for (int i = 0; i < 1000; ++i) {
      if (holds(listener->held_bodies())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return holds(listener->held_bodies());
  }

  std::unique_ptr<Listener> listener;

 private:
  ServerRuntime runtime_{2, 4};
  std::filesystem::path dir_;
};

// Six strangers' addresses open three bodies of 1,500,000 bytes each, sending none of them: an
// address holds two (3,000,000 of its 4 MiB), and all strangers together 16 MiB, so eleven are
// taken and the rest answered 503 at once; a device's body counts as its own, beyond both.
TEST_F(NetworkBodiesTest, StrangersBodiesAreHeldWithinTheBoundsOfTheirAddressAndOfAllTogether) {
  serve({});
  constexpr std::size_t kDeclared = 1'500'000;
  const std::vector<const char*> strangers{"127.0.0.2", "127.0.0.3", "127.0.0.4",
                                           "127.0.0.5", "127.0.0.6", "127.0.0.7"};
  std::vector<std::unique_ptr<TlsHttp1>> clients;
  std::size_t taken = 0;
  for (std::size_t a = 0; a < strangers.size(); ++a) {
    for (int i = 0; i < 3; ++i) {
      auto c = std::make_unique<TlsHttp1>(listener->port(), strangers[a]);
      ASSERT_TRUE(c->send(post_head(kDeclared))) << strangers[a];
      // One at a time, so which of them the bounds leave out is known.
      const bool fits = i < 2 && (a + 1 < strangers.size() || i == 0);
      if (fits) {
        ++taken;
        ASSERT_TRUE(wait_for_counts([&](const auto& c) {
          return c.tokenless == taken * kDeclared;
        })) << strangers[a]
            << " " << i;
      } else {
        EXPECT_EQ(c->status(), 503) << strangers[a] << " " << i;
      }
      clients.push_back(std::move(c));
    }
  }
  TlsHttp1 device(listener->port(), "127.0.0.8");
  ASSERT_TRUE(device.send(post_head(kDeclared, "register-1")));
  ASSERT_TRUE(
      wait_for_counts([](const auto& counts) { return counts.devices.contains("register-1"); }));

  const auto counts = listener->held_bodies();
  for (std::size_t i = 0; i + 1 < strangers.size(); ++i) {
    EXPECT_EQ(counts.addresses.at(strangers[i]), 2 * kDeclared) << strangers[i];
  }
  EXPECT_EQ(counts.addresses.at(strangers.back()), kDeclared);
  EXPECT_EQ(counts.tokenless, 11 * kDeclared);
  EXPECT_LE(counts.tokenless, h2::BodyBounds{}.tokenless);
  EXPECT_EQ(counts.devices.at("register-1"), kDeclared);
  EXPECT_FALSE(counts.addresses.contains("127.0.0.8"));
  EXPECT_EQ(counts.all, 12 * kDeclared);

  // A body that comes whole is answered, and what it held is let go.
  ASSERT_TRUE(clients[0]->send(std::string(kDeclared, 'x')));
  EXPECT_EQ(clients[0]->status(), 200);
  EXPECT_TRUE(
      wait_for_counts([&](const auto& c) { return c.addresses.at(strangers[0]) == kDeclared; }));
}

// Bodies trickled a byte at a time past the listener's body time are answered 408 all the same,
// told in one log line for the burst of them, and hold nothing once answered.
TEST_F(NetworkBodiesTest, ABodyTrickledPastItsTimeIsAnswered408AndToldOnce) {
  testing::LogCapture log;
  serve({.body_timeout = 1s});
  std::vector<std::unique_ptr<TlsHttp1>> clients;
  for (const auto* address : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"}) {
    auto c = std::make_unique<TlsHttp1>(listener->port(), address);
    ASSERT_TRUE(c->send(post_head(1000) + "{")) << address;
    clients.push_back(std::move(c));
  }
  ASSERT_TRUE(wait_for_counts([](const auto& c) { return c.tokenless == 4000; }));
  // Well past the second, at a byte every 100 ms each: every one is answered 408.
  std::vector<int> statuses(clients.size(), 0);
  for (int round = 0; round < 300; ++round) {
    bool all = true;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (statuses[i] != 0) continue;
      all = false;
      clients[i]->send(" ");
      statuses[i] = clients[i]->status(100ms);
    }
    if (all) break;
  }
  EXPECT_EQ(statuses, std::vector<int>(clients.size(), 408));
  EXPECT_TRUE(wait_for_counts([](const auto& c) { return c.all == 0; }));
  EXPECT_EQ(log.count("requests answered 408"), 1);
}

}  // namespace
}  // namespace kelpo::hub

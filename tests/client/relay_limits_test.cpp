#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/websocket.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "client/process_memory.hpp"
#include "client/relay_fixture.hpp"
#include "client/relay_rules.hpp"
#include "client/socket_hub.hpp"

// What the relay lets the interface's side hold: connections, a socket's time before its hello,
// descriptors, and body bytes in memory.
namespace kelpo::client::relay {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using testing::answer;
using testing::call;
using testing::Client;
using testing::Fixture;
using testing::get;
using testing::memory_bytes;
using testing::SocketHub;
using testing::TestHub;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Bounds only a relay that never does what is asked of it.
constexpr auto kGuard = std::chrono::seconds(20);

// The relay's log lines while it lives.
class RelayLog {
 public:
  RelayLog() {
    spdlog::drop("kelpo_lib::relay");
    auto logger = std::make_shared<spdlog::logger>(
        "kelpo_lib::relay", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_));
    logger->set_pattern("%v");
    spdlog::register_logger(logger);
  }
  ~RelayLog() { spdlog::drop("kelpo_lib::relay"); }
  std::string text() {
    spdlog::get("kelpo_lib::relay")->flush();
    return lines_.str();
  }
  int count(std::string_view line) {
    const auto all = text();
    int n = 0;
    for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
    return n;
  }

 private:
  std::ostringstream lines_;
};

// A relay with the hello's bound given, in front of a hub that takes realtime sockets.
std::unique_ptr<LocalEndpoint> relay_for_sockets(const testing::TestIdentity& identity,
                                                 const SocketHub& hub,
                                                 std::chrono::milliseconds hello_wait) {
  LocalEndpoint::Settings s;
  s.hub_id = "hub-1";
  s.fingerprint = testing::sha256_of(identity.cert_der);
  s.device_token = testing::kDevice;
  s.address = hub.endpoint();
  s.browse = [](const std::string&) { return std::optional<tcp::endpoint>(); };
  s.hello_wait = hello_wait;
  return std::move(*LocalEndpoint::start(std::move(s)));
}

// Runs `io` until `done` holds, or for `guard` at most: a test waits on the state it needs, and
// one whose state never comes fails after the guard alone.
template <class Done>
void run_until(asio::io_context& io, Done done, std::chrono::seconds guard) {
  const auto until = std::chrono::steady_clock::now() + guard;
  io.restart();
  while (!done() && std::chrono::steady_clock::now() < until) {
    io.run_one_for(std::chrono::milliseconds(50));
    if (io.stopped()) {
      // Nothing of the test's is pending: what it waits for is the relay's threads' to do.
      io.restart();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// A socket that upgrades and then says nothing holds its connection only until the hello's
// bound; one that says its hello in time is bridged and stays open, quiet, far past it.
TEST(RelayLimits, AnUpgradeWithoutAHelloIsClosedAtTheBoundAndAHelloLiftsIt) {
  const auto identity = testing::TestIdentity::make();
  SocketHub hub(identity, SocketHub::Options{.to_send = 1, .close_after = {}});
  auto relay = relay_for_sockets(identity, hub, std::chrono::milliseconds(300));

  asio::io_context io;
  using Socket = websocket::stream<boost::beast::tcp_stream>;
  constexpr int kSilent = 20;
  std::vector<std::unique_ptr<Socket>> silent;
  for (int i = 0; i < kSilent; ++i) {
    silent.push_back(std::make_unique<Socket>(io));
    boost::beast::get_lowest_layer(*silent.back()).connect(relay->local_address());
    silent.back()->handshake("127.0.0.1", "/api/v1/ws");
  }
  std::vector<boost::system::error_code> ends(kSilent, asio::error::would_block);
  std::vector<boost::beast::flat_buffer> sinks(kSilent);
  for (int i = 0; i < kSilent; ++i) {
    silent[i]->async_read(sinks[i],
                          [&ends, i](boost::system::error_code ec, std::size_t) { ends[i] = ec; });
  }

  // The one that says its hello: it hears the hub's message, falls quiet for ten bounds, and
  // then its own message still reaches the hub.
  Socket speaking(io);
  std::string heard;
  bool spoken = false;
  boost::system::error_code spoke_after_quiet = asio::error::would_block;
  boost::beast::get_lowest_layer(speaking).connect(relay->local_address());
  speaking.handshake("127.0.0.1", "/api/v1/ws");
  speaking.text(true);
  speaking.write(
      asio::buffer(R"({"lane":"0","token":")" + relay->token() + R"(","type":"hello"})"));
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        boost::beast::flat_buffer message;
        auto [read_error, n] = co_await speaking.async_read(message, kTuple);
        if (!read_error) {
          heard = boost::beast::buffers_to_string(message.data());
          asio::steady_timer quiet(co_await asio::this_coro::executor, std::chrono::seconds(3));
          co_await quiet.async_wait(kTuple);
          speaking.text(testing::message_is_text(0));
          const auto mine = testing::message_bytes('c', 0, 0);
          auto [write_error, written] = co_await speaking.async_write(asio::buffer(mine), kTuple);
          spoke_after_quiet = write_error;
          co_await speaking.async_close(websocket::close_code::normal, kTuple);
        }
        spoken = true;
      },
      asio::detached);
  // The bound is 300 ms; the guard only ends a relay that never closes them.
  run_until(
      io,
      [&] {
        return spoken && std::none_of(ends.begin(), ends.end(),
                                      [](auto ec) { return ec == asio::error::would_block; });
      },
      kGuard);

  for (int i = 0; i < kSilent; ++i) {
    SCOPED_TRACE("silent socket " + std::to_string(i));
    EXPECT_NE(ends[i], asio::error::would_block) << "still open after " << kGuard.count() << " s";
  }
  EXPECT_EQ(heard, testing::message_bytes('h', 0, 0));
  EXPECT_EQ(spoke_after_quiet, boost::system::error_code()) << spoke_after_quiet.message();
  const auto sessions = hub.ended(1, kGuard);
  ASSERT_EQ(sessions.size(), 1u) << "only the socket that said its hello reached the hub";
  EXPECT_EQ(sessions[0].inbox.seen, 1);
  EXPECT_EQ(sessions[0].inbox.fault, "");
  // The interface's side goes first, so a relay that kept the silent sockets is not waited for.
  silent.clear();
  auto ended = relay->ended();
  relay.reset();
  EXPECT_EQ(ended.wait_for(kGuard), std::future_status::ready);
}

// A hello whose bytes trickle in, each long before the last would be idle too long, is still
// held to the bound for the whole of it: the socket is closed before its hello is complete, and
// nothing reaches the hub.
TEST(RelayLimits, AHelloTrickledInIsClosedAtTheBoundOfTheWhole) {
  const auto identity = testing::TestIdentity::make();
  SocketHub hub(identity, SocketHub::Options{.to_send = 1, .close_after = {}});
  auto relay = relay_for_sockets(identity, hub, std::chrono::seconds(1));

  // One text frame, masked with a zero key (so its payload goes as it is), of some 250 bytes:
  // at a byte every 50 ms it would take twelve bounds to arrive.
  const std::string hello = R"({"pad":")" + std::string(150, 'p') + R"(","token":")" +
                            relay->token() + R"(","type":"hello"})";
  std::string frame = {'\x81',
                       static_cast<char>(0x80 | 126),
                       static_cast<char>(hello.size() >> 8),
                       static_cast<char>(hello.size() & 0xff),
                       0,
                       0,
                       0,
                       0};
  frame += hello;

  asio::io_context io;
  websocket::stream<boost::beast::tcp_stream> ws(io);
  boost::beast::get_lowest_layer(ws).connect(relay->local_address());
  ws.handshake("127.0.0.1", "/api/v1/ws");
  auto& raw = boost::beast::get_lowest_layer(ws).socket();
  boost::system::error_code closed = asio::error::would_block;
  char byte = 0;
  raw.async_read_some(asio::buffer(&byte, 1),
                      [&](boost::system::error_code ec, std::size_t) { closed = ec; });
  std::size_t sent = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer tick(co_await asio::this_coro::executor);
        for (; sent < frame.size() && closed == asio::error::would_block; ++sent) {
          tick.expires_after(std::chrono::milliseconds(50));
          co_await tick.async_wait(kTuple);
          auto [ec, n] = co_await asio::async_write(raw, asio::buffer(&frame[sent], 1), kTuple);
          if (ec) co_return;
        }
      },
      asio::detached);
  run_until(
      io, [&] { return closed != asio::error::would_block; }, kGuard);

  EXPECT_NE(closed, asio::error::would_block) << "still open after " << kGuard.count() << " s";
  EXPECT_LT(sent, frame.size()) << "the whole hello came before the relay closed the socket";
  std::printf(
      "a trickled hello closed after %zu of its %zu bytes (a byte every 50 ms, bound 1 s)\n", sent,
      frame.size());
  EXPECT_TRUE(hub.ended(1, std::chrono::seconds(0)).empty()) << "a session reached the hub";
}

// One connection past the endpoint's places waits in the listener's queue, unserved, until one
// of those served closes; then it is served.
TEST(RelayLimits, AConnectionPastThePlacesWaitsUntilOneCloses) {
  Fixture f(TestHub::Options{.respond = [](const auto&) { return answer(200, R"({"ok":true})"); },
                             .write = {},
                             .exchange = {}},
            [](LocalEndpoint::Settings& s) { s.max_connections = 3; });
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<Client>(f.relay->local_address()));
    ASSERT_EQ(held.back()->call(get("/api/v1/orders", f.bearer())).result_int(), 200u);
  }
  Client waiting(f.relay->local_address());
  waiting.send(get("/api/v1/orders", f.bearer()));
  // Not carried while the three stay; the pause is only how long the test looks for a wrong
  // forward, never what it waits on.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(f.hub.requests().size(), 3u) << "forwarded past the places";
  held.pop_back();
  EXPECT_EQ(waiting.answer().result_int(), 200u);
  EXPECT_EQ(f.hub.requests().size(), 4u);
}

// Connections that say nothing, as many as the places and more, renewed as they are closed:
// each newcomer takes the place of the one that has waited longest without a request, so one
// that asks is served at once, not after the silent ones' own wait. Said once in the log when
// it begins and once, with the count, when a place is free again.
TEST(RelayLimits, SilentConnectionsFillingThePlacesGiveWayToOneThatAsks) {
  RelayLog log;
  constexpr std::size_t kPlaces = 4;
  Fixture f(TestHub::Options{.respond = [](const auto&) { return answer(200, R"({"ok":true})"); },
                             .write = {},
                             .exchange = {}},
            [](LocalEndpoint::Settings& s) { s.max_connections = kPlaces; });
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> silent;
  std::vector<boost::system::error_code> ends;
  std::vector<char> sinks(3 * kPlaces);
  ends.reserve(3 * kPlaces);
  auto open_silent = [&] {
    const std::size_t i = silent.size();
    silent.push_back(std::make_unique<tcp::socket>(io));
    silent.back()->connect(f.relay->local_address());
    ends.push_back(asio::error::would_block);
    silent.back()->async_read_some(
        asio::buffer(&sinks[i], 1),
        [&ends, i](boost::system::error_code ec, std::size_t) { ends[i] = ec; });
  };
  auto closed = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (ends[i] == asio::error::would_block) return false;
    }
    return true;
  };

  // The places fill first, so that the first ones are the oldest; then as many again, each
  // closing one of the first.
  for (std::size_t i = 0; i < kPlaces; ++i) open_silent();
  run_until(
      io, [&] { return f.relay->connections_held() == kPlaces; }, kGuard);
  ASSERT_EQ(f.relay->connections_held(), kPlaces);
  for (std::size_t i = 0; i < kPlaces; ++i) open_silent();
  run_until(
      io, [&] { return closed(0, kPlaces); }, kGuard);
  ASSERT_TRUE(closed(0, kPlaces)) << "the first silent connections are still open";

  // The one that asks is served within the client's patience (the silent ones' own wait is
  // 60 s), and the oldest of the second silent ones gave way to it.
  {
    Client asking(f.relay->local_address());
    EXPECT_EQ(asking.call(get("/api/v1/health")).result_int(), 200u);
    run_until(
        io, [&] { return closed(kPlaces, kPlaces + 1); }, kGuard);
    io.poll();
    EXPECT_TRUE(closed(kPlaces, kPlaces + 1));
    for (std::size_t i = kPlaces + 1; i < 2 * kPlaces; ++i) {
      EXPECT_EQ(ends[i], asio::error::would_block) << "silent connection " << i << " was closed";
    }
  }
  EXPECT_EQ(ends[0], asio::error::eof) << ends[0].message();
  EXPECT_EQ(log.count("relay: every connection place is taken"), 1) << log.text();

  // Once the rest have gone, a new connection finds a place free, and the log says how many
  // were closed to make room.
  silent.clear();
  run_until(
      io, [&] { return f.relay->connections_held() == 0; }, kGuard);
  EXPECT_EQ(call(*f.relay, get("/api/v1/health")).result_int(), 200u);
  EXPECT_EQ(log.count("a place was free again after 5 connections that sent no request"), 1)
      << log.text();
  EXPECT_EQ(log.count("relay: every connection place is taken"), 1) << log.text();
}

// With every descriptor of the process taken, a connection waiting in the listener's queue
// cannot be accepted: the relay says so once, does not spin on the listener, and serves the
// connection once a descriptor is free again.
TEST(RelayLimits, WithNoDescriptorLeftAcceptingPausesOnceAndGoesOnWhenOneFrees) {
  RelayLog log;
  Fixture f;
  asio::io_context io;
  tcp::socket socket(io);
  socket.open(tcp::v4());

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // The lowest free descriptor is the one a new open takes.
  const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest_free, 0);
  // A soft limit just above what is open, every descriptor below it then taken.
  rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free + 16);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> taken;
  taken.push_back(lowest_free);
  // Filled twice: a descriptor another thread of the process lets go of meanwhile would
  // otherwise leave a hole for the relay's accept.
  for (int round = 0; round < 2; ++round) {
    for (int fd = ::dup(lowest_free); fd >= 0; fd = ::dup(lowest_free)) taken.push_back(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  socket.connect(f.relay->local_address());
  // Answered by the relay itself (no local token): the test hub, which shares this process's
  // descriptor table, plays no part in whether the connection was served.
  const std::string ask =
      "GET /api/v1/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  asio::write(socket, asio::buffer(ask));
  rusage used_before{};
  ::getrusage(RUSAGE_SELF, &used_before);
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  rusage used_after{};
  ::getrusage(RUSAGE_SELF, &used_after);
  const auto waited = std::chrono::steady_clock::now() - started;
  // The limit first: all at once, every descriptor above the tight one is free again, so the
  // test hub's own listener never meets a full table as the relay comes back.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  for (const int fd : taken) ::close(fd);

  const auto cpu_us = [](const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000LL + u.ru_utime.tv_usec +
           u.ru_stime.tv_usec;
  };
  const double cpu_s = static_cast<double>(cpu_us(used_after) - cpu_us(used_before)) / 1e6;
  const double wall_s = std::chrono::duration<double>(waited).count();
  std::printf("with no descriptor left: %.3f CPU-s over %.3f s (ceiling: half of it)\n", cpu_s,
              wall_s);
  EXPECT_LT(cpu_s, wall_s / 2) << "the accept loop spins";

  std::string got;
  boost::system::error_code read_error;
  socket.non_blocking(false);
  asio::read(socket, asio::dynamic_buffer(got), read_error);
  EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 401") << got.substr(0, 200);
  EXPECT_EQ(log.count("relay: no descriptor is left for a new connection"), 1) << log.text();
  EXPECT_EQ(log.count("relay: accepting new connections again"), 1) << log.text();
}

// A hub that reads each body in pieces, keeping none of it, and answers how many bytes came.
TestHub::Write counting_hub() {
  return [](TestHub::TlsSocket& s) -> asio::awaitable<void> {
    boost::beast::flat_buffer buffer;
    http::request_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    auto [head_error, head_bytes] = co_await http::async_read_header(s, buffer, parser, kTuple);
    if (head_error) co_return;
    std::vector<char> piece(65536);
    std::size_t received = 0;
    while (!parser.is_done()) {
      parser.get().body().data = piece.data();
      parser.get().body().size = piece.size();
      auto [ec, n] = co_await http::async_read(s, buffer, parser, kTuple);
      if (ec && ec != http::error::need_buffer) co_return;
      received += piece.size() - parser.get().body().size;
    }
    auto res = answer(201, R"({"received":)" + std::to_string(received) + "}");
    res.version(11);
    res.keep_alive(false);
    res.prepare_payload();
    co_await http::async_write(s, res, kTuple);
  };
}

// Forty uploads of the largest body at once: the relay holds at most its body budget of them
// at a time (the rest wait their turn, every one is carried), and its memory comes back after.
TEST(RelayLimits, ABurstOfTheLargestUploadsStaysWithinTheBudgetAndGivesItsMemoryBack) {
  constexpr int kUploads = 40;
  constexpr std::int64_t MiB = 1 << 20;
  Fixture f(TestHub::Options{.respond = {}, .write = {}, .exchange = counting_hub()},
            [](LocalEndpoint::Settings& s) {
              s.threads = 4;
              // Only a hang runs out of it: a slow machine takes its turns more slowly.
              s.body_wait = std::chrono::minutes(5);
            });
  const std::int64_t budget = 4 * static_cast<std::int64_t>(kMaxBodyBytes);
  const std::string body(kMaxBodyBytes, 'x');
  const std::string head =
      "POST /api/v1/photos HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + f.bearer() +
      "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n";
  const std::int64_t baseline = memory_bytes();

  std::atomic<bool> burst_over{false};
  std::atomic<std::int64_t> peak{0};
  std::thread sampler([&] {
    while (!burst_over) {
      peak = std::max(peak.load(), memory_bytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<std::string> answers(kUploads);
  {
    asio::io_context io;
    for (int i = 0; i < kUploads; ++i) {
      asio::co_spawn(
          io,
          [&, i]() -> asio::awaitable<void> {
            tcp::socket socket(co_await asio::this_coro::executor);
            auto [connect_error] = co_await socket.async_connect(f.relay->local_address(), kTuple);
            if (connect_error) co_return;
            const std::array<asio::const_buffer, 2> request{asio::buffer(head), asio::buffer(body)};
            auto [write_error, written] = co_await asio::async_write(socket, request, kTuple);
            if (write_error) co_return;
            std::string got;
            co_await asio::async_read(socket, asio::dynamic_buffer(got), kTuple);
            answers[static_cast<std::size_t>(i)] = got;
          },
          asio::detached);
    }
    io.run_for(std::chrono::minutes(10));
  }
  burst_over = true;
  sampler.join();
  // The relay lets go of each body before it hands on the hub's answer, so once every answer
  // has come nothing of the burst is held.
  const std::int64_t after = memory_bytes();

  int carried = 0;
  for (const auto& got : answers) {
    if (got.starts_with("HTTP/1.1 201") &&
        got.ends_with(R"({"received":)" + std::to_string(kMaxBodyBytes) + "}")) {
      ++carried;
    }
  }
  EXPECT_EQ(carried, kUploads) << answers[0].substr(0, 300);
  EXPECT_EQ(f.relay->body_bytes_held(), 0u);
  EXPECT_LE(static_cast<std::int64_t>(f.relay->body_bytes_peak()), budget);
  // Beside the budget: the hub's and the clients' pieces, the TLS buffers of four streams.
  const std::int64_t peak_ceiling = budget + 48 * MiB;
  const std::int64_t after_ceiling = 48 * MiB;
  std::printf(
      "40 uploads of 15 MiB: %lld MiB above the start at the peak (ceiling %lld), %lld MiB after "
      "(ceiling %lld); body bytes held at most %zu MiB (budget %lld)\n",
      static_cast<long long>((peak - baseline) / MiB), static_cast<long long>(peak_ceiling / MiB),
      static_cast<long long>((after - baseline) / MiB), static_cast<long long>(after_ceiling / MiB),
      f.relay->body_bytes_peak() >> 20, static_cast<long long>(budget / MiB));
  EXPECT_LE(peak - baseline, peak_ceiling);
  EXPECT_LE(after - baseline, after_ceiling);
}

}  // namespace
}  // namespace kelpo::client::relay

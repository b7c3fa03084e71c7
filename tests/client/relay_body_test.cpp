#include <gtest/gtest.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <thread>
#include <vector>

#include "client/process_memory.hpp"
#include "client/relay_body_room.hpp"
#include "client/relay_fixture.hpp"
#include "client/relay_rules.hpp"
#include "core/body_too_large.hpp"

// What the relay takes of the endpoint's body budget for a request's body, and how it ends the
// requests it refuses itself while their bodies are still coming.
namespace kelpo::client::relay {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using testing::answer;
using testing::Fixture;
using testing::memory_bytes;
using testing::Signal;
using testing::TestHub;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t MiB = 1 << 20;
// Bounds only a relay that never does what is asked of it.
constexpr auto kGuard = std::chrono::seconds(20);

std::chrono::steady_clock::time_point after(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

TEST(RelayBody, ADeclaredBodyHasItsRoomAtOnceAndOneInChunksAsItGrows) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> declared;
    std::size_t first;  // held at once
    std::size_t asked;  // the room asked for next
    bool holds;         // without growing
    std::size_t grown;  // held once grown, if it had to
  };
  const Case cases[] = {
      {"a declared body", 3 * MiB, 3 * MiB, 3 * MiB + 64 * 1024, true, 3 * MiB},
      {"a small body in chunks", std::nullopt, 128 * 1024, 100 * 1024, true, 128 * 1024},
      {"a body in chunks past its first room", std::nullopt, 128 * 1024, 200 * 1024, false,
       kMaxBodyBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto budget = Budget::make(4 * kMaxBodyBytes);
    auto room = testing::run(BodyRoom::take(budget, c.declared, after(std::chrono::seconds(5))));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->size(), c.first);
    EXPECT_EQ(budget->held(), c.first);
    EXPECT_EQ(room->holds(c.asked), c.holds);
    if (!c.holds) {
      EXPECT_TRUE(testing::run(room->grow(after(std::chrono::seconds(5)))));
      EXPECT_TRUE(room->holds(kMaxBodyBytes)) << "a grown body holds the most it may be";
    }
    EXPECT_EQ(room->size(), c.grown);
    EXPECT_EQ(budget->held(), c.grown);
    room.reset();
    EXPECT_EQ(budget->held(), 0u);
  }
}

// A body in chunks that cannot grow within its wait says so and keeps only its first room; once
// room is free it grows.
TEST(RelayBody, AChunkedBodyThatFindsNoRoomToGrowGivesUpAtItsDeadline) {
  auto budget = Budget::make(kMaxBodyBytes);
  auto holder = testing::run(BodyRoom::take(budget, 4 * MiB, after(kGuard)));
  auto room = testing::run(BodyRoom::take(budget, std::nullopt, after(kGuard)));
  ASSERT_TRUE(holder);
  ASSERT_TRUE(room);
  EXPECT_FALSE(testing::run(room->grow(after(std::chrono::milliseconds(200)))));
  EXPECT_EQ(room->size(), kFirstChunkedRoom);
  EXPECT_EQ(budget->held(), 4 * MiB + kFirstChunkedRoom);
  holder.reset();
  EXPECT_TRUE(testing::run(room->grow(after(kGuard))));
  EXPECT_EQ(budget->held(), kMaxBodyBytes);
}

// A hub that reads every request whole, of any size, notes its body's size and holds it until
// `go` is told; then it answers 201.
struct HoldingHub {
  Signal go;
  std::mutex mutex;
  std::vector<std::size_t> bodies;  // the sizes of the bodies it was sent, in order

  TestHub::Write exchange() {
    return [this](TestHub::TlsSocket& s) -> asio::awaitable<void> {
      boost::beast::flat_buffer buffer;
      http::request_parser<http::string_body> parser;
      parser.body_limit(boost::none);
      auto [ec, n] = co_await http::async_read(s, buffer, parser, kTuple);
      if (ec) co_return;
      {
        std::lock_guard lock(mutex);
        bodies.push_back(parser.get().body().size());
      }
      while (!go.told_within(std::chrono::seconds(0))) {
        co_await testing::pause(std::chrono::milliseconds(20));
      }
      auto res = answer(201, R"({"ok":true})");
      res.version(11);
      res.keep_alive(false);
      res.prepare_payload();
      co_await http::async_write(s, res, kTuple);
    };
  }
  std::vector<std::size_t> sent() {
    std::lock_guard lock(mutex);
    return bodies;
  }
  // Waits until the hub has been sent `count` requests, for `kGuard` at most.
  bool got(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (sent().size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sent().size() >= count;
  }
};

// The hub's answer head may come long after: the relay waits for it far longer than the test
// holds it.
void patient(LocalEndpoint::Settings& s) { s.deadlines.answer_head = std::chrono::minutes(2); }

std::string chunked(std::size_t size) {
  std::string out;
  constexpr std::size_t kChunk = 64 * 1024;
  for (std::size_t sent = 0; sent < size; sent += kChunk) {
    const std::size_t n = std::min(kChunk, size - sent);
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", n);
    out += line;
    out.append(n, 'x');
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

// A request in one piece, its connection closed after its answer: its head with the local token
// (or the one given), then its body, declared or in chunks.
std::string upload(const std::string& authorization, std::size_t size, bool in_chunks) {
  std::string head =
      "POST /api/v1/photos HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization +
      "\r\nContent-Type: image/jpeg\r\nConnection: close\r\n";
  if (in_chunks) return head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(size);
  return head + "Content-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'x');
}

// Small bodies in chunks at a hub that holds them leave the budget to a large declared one
// beside them: each holds its first room only.
TEST(RelayBody, SmallChunkedBodiesAtASlowHubLeaveRoomForALargeOne) {
  HoldingHub hub;
  Fixture f(TestHub::Options{.respond = {}, .write = {}, .exchange = hub.exchange()},
            [](LocalEndpoint::Settings& s) {
              s.threads = 4;
              patient(s);
            });
  std::vector<std::thread> clients;
  std::vector<std::string> answers(5);
  auto send = [&](std::size_t i, std::string request) {
    clients.emplace_back([&, i, request = std::move(request)] {
      asio::io_context io;
      tcp::socket socket(io);
      boost::system::error_code ec;
      socket.connect(f.relay->local_address(), ec);
      if (!ec) asio::write(socket, asio::buffer(request), ec);
      if (!ec) asio::read(socket, asio::dynamic_buffer(answers[i]), ec);
    });
  };
  for (std::size_t i = 0; i < 4; ++i) send(i, upload(f.bearer(), 1024, true));
  EXPECT_TRUE(hub.got(4));
  EXPECT_EQ(f.relay->body_bytes_held(), 4 * kFirstChunkedRoom);
  send(4, upload(f.bearer(), kMaxBodyBytes, false));
  EXPECT_TRUE(hub.got(5)) << "the large body waited behind the small ones";
  EXPECT_EQ(f.relay->body_bytes_held(), 4 * kFirstChunkedRoom + kMaxBodyBytes);
  hub.go.tell();
  for (auto& client : clients) client.join();
  for (const auto& got : answers) EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 201") << got;
  EXPECT_EQ(hub.sent(), (std::vector<std::size_t>{1024, 1024, 1024, 1024, kMaxBodyBytes}));
  EXPECT_EQ(f.relay->body_bytes_held(), 0u);
}

// What a client that writes its whole request before it reads saw.
struct Sent {
  boost::system::error_code write_error;
  std::string answer;
  boost::system::error_code read_end;
};
Sent send_whole_then_read(tcp::endpoint relay, const std::string& request) {
  asio::io_context io;
  tcp::socket socket(io);
  Sent sent;
  socket.connect(relay, sent.write_error);
  if (!sent.write_error) asio::write(socket, asio::buffer(request), sent.write_error);
  asio::read(socket, asio::dynamic_buffer(sent.answer), sent.read_end);
  return sent;
}

// The relay's own refusals of a request whose body it does not take reach a client that writes
// its whole upload first and reads after: its write is not reset, the answer arrives whole, and
// then the relay closes the connection.
TEST(RelayBody, TheRelaysOwnRefusalsReachAClientStillWritingItsBody) {
  HoldingHub hub;
  Fixture f(TestHub::Options{.respond = {}, .write = {}, .exchange = hub.exchange()},
            [](LocalEndpoint::Settings& s) {
              s.body_budget = kMaxBodyBytes;
              s.body_wait = std::chrono::milliseconds(300);
              patient(s);
            });
  const std::string too_large = error_body(core::kBodyTooLargeCode, core::kBodyTooLargeMessage);
  struct Case {
    const char* what;
    std::string request;
    std::string status;
    std::string body;
  };
  const Case cases[] = {
      {"a wrong local token", upload("Bearer wrong", 4 * MiB, false), "401",
       error_body("unauthorized", "Missing or invalid device token")},
      {"a declared body past the largest", upload(f.bearer(), kMaxBodyBytes + 1, false), "413",
       too_large},
      {"a body in chunks past the largest", upload(f.bearer(), 16 * MiB, true), "413", too_large},
      // Behind the holder below, which keeps the whole budget at the hub.
      {"no room within the wait", upload(f.bearer(), 2 * MiB, false), "503",
       error_body("relay_busy", kBusyMessage)},
  };
  std::thread holder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.status == "503") {
      holder = std::thread([&] {
        send_whole_then_read(f.relay->local_address(), upload(f.bearer(), kMaxBodyBytes, false));
      });
      ASSERT_TRUE(hub.got(1));
    }
    // Several times: a reset would not fail every one of them.
    for (int round = 0; round < 3; ++round) {
      const auto sent = send_whole_then_read(f.relay->local_address(), c.request);
      EXPECT_EQ(sent.write_error, boost::system::error_code()) << sent.write_error.message();
      EXPECT_EQ(sent.read_end, asio::error::eof) << sent.read_end.message();
      EXPECT_EQ(sent.answer.substr(0, 12), "HTTP/1.1 " + c.status) << sent.answer.substr(0, 200);
      EXPECT_TRUE(sent.answer.ends_with("\r\n\r\n" + c.body)) << sent.answer;
    }
  }
  hub.go.tell();
  if (holder.joinable()) holder.join();
  EXPECT_EQ(hub.sent(), std::vector<std::size_t>{kMaxBodyBytes})
      << "only the holder reached the hub";
  EXPECT_EQ(f.relay->body_bytes_held(), 0u);
}

// Uploads in chunks past the largest body, refused once the relay has read the most it takes
// of each: what it read of them goes back, to the system too, not only to the heap.
TEST(RelayBody, ChunkedUploadsRefusedPastTheLargestBodyGiveTheirMemoryBack) {
  constexpr int kAtOnce = 8;
  constexpr int kRounds = 4;
  Fixture f(
      TestHub::Options{
          .respond = [](const auto&) { return answer(200, "{}"); }, .write = {}, .exchange = {}},
      [](LocalEndpoint::Settings& s) { s.threads = 4; });
  const std::string request = upload(f.bearer(), 16 * MiB, true);
  const std::int64_t baseline = memory_bytes();
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Sent> sent(kAtOnce);
    std::vector<std::thread> clients;
    for (int i = 0; i < kAtOnce; ++i) {
      clients.emplace_back([&, i] {
        sent[static_cast<std::size_t>(i)] = send_whole_then_read(f.relay->local_address(), request);
      });
    }
    for (auto& client : clients) client.join();
    for (const auto& s : sent) refused += s.answer.starts_with("HTTP/1.1 413") && !s.write_error;
  }
  const std::int64_t grown = memory_bytes() - baseline;
  EXPECT_EQ(refused, kAtOnce * kRounds);
  EXPECT_TRUE(f.hub.requests().empty());
  EXPECT_EQ(f.relay->body_bytes_held(), 0u);
  // The budget held four bodies' room at a time, 60 MiB: what is left of them must be far below
  // that.
  const std::int64_t ceiling = 48 * static_cast<std::int64_t>(MiB);
  std::printf(
      "32 chunked uploads of 16 MiB refused: %lld MiB above the start after (ceiling %lld)\n",
      static_cast<long long>(grown / static_cast<std::int64_t>(MiB)),
      static_cast<long long>(ceiling / static_cast<std::int64_t>(MiB)));
  EXPECT_LE(grown, ceiling);
}

}  // namespace
}  // namespace kelpo::client::relay

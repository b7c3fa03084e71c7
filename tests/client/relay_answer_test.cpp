#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/relay_fixture.hpp"
#include "client/relay_rules.hpp"

// How the relay carries an answer that stalls or comes early, and what it does when the
// interface goes away meanwhile.
namespace kelpo::client::relay {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using testing::Client;
using testing::Fixture;
using testing::get;
using testing::pause;
using testing::Signal;
using testing::TestHub;
using testing::write_text;

// Only a guard against a hang; what is awaited comes within a fraction of it.
constexpr auto kGuard = 20s;
// A bound that no case here may reach: waits that only the interface's going away may end.
constexpr auto kNever = std::chrono::milliseconds(std::chrono::hours(1));

const std::string kFirstPiece =
    "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nTransfer-Encoding: chunked\r\n\r\n"
    "5\r\nfirst\r\n";
const std::string kLastPiece = "6\r\n, last\r\n0\r\n\r\n";

TEST(RelayAnswer, ABodyThatStopsComingIsCutAfterItsIdleBoundAndTheHubsConnectionWithIt) {
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::chrono::milliseconds> gap;  // before the last piece; none is never
    bool whole;                                    // the interface gets the whole answer
  };
  const Case cases[] = {
      {"a hub silent after the first piece", "/api/v1/reports/sales/export", std::nullopt, false},
      {"a route that prints is given as long as for its head", "/api/v1/orders/o-1/send", 1000ms,
       true},
      {"a gap within the bound", "/api/v1/reports/sales/export", 0ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto hub_let_go = std::make_shared<Signal>();
    Fixture f(
        [&c, hub_let_go](TestHub::TlsSocket& s) -> asio::awaitable<void> {
          co_await write_text(s, kFirstPiece);
          if (c.gap) {
            co_await pause(*c.gap);
            co_await write_text(s, kLastPiece);
          } else {
            co_await testing::drain_until_closed(s);
            hub_let_go->tell();
          }
        },
        [](LocalEndpoint::Settings& s) {
          s.deadlines.answer_body_idle = 250ms;
          s.printing_answer_wait = 30s;
        });
    Client client(f.relay->local_address());
    client.send(get(c.path, f.bearer(), http::verb::post));
    http::response_parser<http::string_body> parser;
    ASSERT_FALSE(client.read_header(parser));
    EXPECT_EQ(parser.get().result_int(), 200u);
    const auto end = client.read_rest(parser);
    if (c.whole) {
      EXPECT_FALSE(end) << end.message();
      EXPECT_EQ(parser.get().body(), "first, last");
      continue;
    }
    EXPECT_TRUE(end);
    EXPECT_NE(end, boost::beast::error::timeout) << "the relay kept the answer open";
    EXPECT_EQ(parser.get().body(), "first");
    EXPECT_TRUE(hub_let_go->told_within(kGuard)) << "the hub's connection stayed open";
  }
}

TEST(RelayAnswer, AnInterfaceThatGoesAwayClosesTheHubsConnection) {
  struct Case {
    const char* what;
    bool hub_starts_answering;
  };
  const Case cases[] = {
      {"before the hub's answer", false},
      {"while the answer's body comes", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto asked = std::make_shared<Signal>();
    auto hub_let_go = std::make_shared<Signal>();
    Fixture f(
        [&c, asked, hub_let_go](TestHub::TlsSocket& s) -> asio::awaitable<void> {
          if (c.hub_starts_answering) co_await write_text(s, kFirstPiece);
          asked->tell();
          co_await testing::drain_until_closed(s);
          hub_let_go->tell();
        },
        [](LocalEndpoint::Settings& s) {
          s.deadlines.answer_head = kNever;
          s.deadlines.answer_body_idle = kNever;
        });
    {
      Client client(f.relay->local_address());
      client.send(get("/api/v1/reports/sales/export", f.bearer()));
      ASSERT_TRUE(asked->told_within(kGuard));
      if (c.hub_starts_answering) {
        http::response_parser<http::string_body> parser;
        ASSERT_FALSE(client.read_header(parser));
      }
    }
    EXPECT_TRUE(hub_let_go->told_within(kGuard)) << "the hub's connection stayed open";
  }
}

// A hub that refuses a body over 1 MiB as soon as it has read the head announcing it, as the
// hub does on a guarded POST: its 413, then the connection closed after reading `linger`
// bytes of the body at most (none, or some of it). A body it takes is read whole and counted.
TestHub::Write refusing_hub(std::size_t linger) {
  return [linger](TestHub::TlsSocket& s) -> asio::awaitable<void> {
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    auto [head_error, head_bytes] = co_await http::async_read_header(s, buffer, parser, tuple);
    if (head_error) co_return;
    http::response<http::string_body> res;
    if (parser.content_length().value_or(0) > (std::size_t{1} << 20)) {
      res = testing::answer(
          413,
          R"({"error":{"code":"payload_too_large","message":"The request body is too large"}})");
      res.keep_alive(false);
    } else {
      auto [body_error, body_bytes] = co_await http::async_read(s, buffer, parser, tuple);
      if (body_error) co_return;
      res = testing::answer(201,
                            R"({"received":)" + std::to_string(parser.get().body().size()) + "}");
    }
    res.version(11);
    res.prepare_payload();
    auto [write_error, written] = co_await http::async_write(s, res, tuple);
    if (write_error || res.result_int() != 413) co_return;
    std::string sink(linger, '\0');
    if (linger > 0) co_await asio::async_read(s, asio::buffer(sink), tuple);
  };
}

TEST(RelayAnswer, ABodyTheHubRefusesFromItsHeadGetsTheHubsOwnAnswer) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string refused =
      R"({"error":{"code":"payload_too_large","message":"The request body is too large"}})";
  const std::string unreachable =
      error_body("hub_unreachable", "Can't reach the main POS. Retrying\u2026");
  struct Case {
    std::size_t body_bytes;
    std::size_t hub_lingers;  // body bytes the hub reads after its answer, before it closes
    unsigned status;
    std::string body;
    // A hub that closes at once with the body unread resets the connection, and its kernel
    // drops what of its answer is not sent yet: a 413 held back behind the handshake's last
    // unacknowledged bytes (Nagle), or one a reset overtakes on the loopback. TCP cannot promise
    // the 413 then, so the hub's answer or the relay's own 503 is all that is promised, never a
    // hang. The hub itself lingers, as the last row does, which shows the relay reading the
    // answer after its write of the body failed.
    bool reset_may_overtake = false;
  };
  const Case cases[] = {
      {kMiB, 0, 201, R"({"received":1048576})"},
      {kMiB + 1, 0, 413, refused, true},
      {2 * kMiB, 0, 413, refused, true},
      {2 * kMiB, 256 * 1024, 413, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.body_bytes) + " bytes, the hub lingers for " +
                 std::to_string(c.hub_lingers));
    Fixture f(TestHub::Options{.exchange = refusing_hub(c.hub_lingers)}, {});
    auto req = get("/api/v1/orders", f.bearer(), http::verb::post);
    req.set(http::field::content_type, "application/json");
    req.body() = R"({"note":")" + std::string(c.body_bytes - 11, 'x') + R"("})";
    ASSERT_EQ(req.body().size(), c.body_bytes);
    Client client(f.relay->local_address());
    const auto res = client.call(req);
    if (c.reset_may_overtake && res.result_int() == 503u) {
      EXPECT_EQ(res.body(), unreachable);
    } else {
      EXPECT_EQ(res.result_int(), c.status);
      EXPECT_EQ(res.body(), c.body);
    }
    // The interface's connection serves on: the relay had read the whole body.
    const auto after = client.call(get("/api/v1/health"));
    EXPECT_EQ(after.result_int(), 201u) << "a second request";
    EXPECT_EQ(after.body(), R"({"received":0})") << "a second request";
  }
}

// What a hub that refuses bodies from their heads has read of each upload's body (the uploads
// numbered in their targets), and whether the interface has that upload's answer yet.
struct Uploads {
  static constexpr std::size_t kCount = 20;
  std::array<std::atomic<std::size_t>, kCount> read{};
  std::array<std::atomic<bool>, kCount> answered{};
};

// Of a body the hub refused, what it reads before the interface has its answer: a hub may read
// on a little, and the relay must not wait for more of it than that.
constexpr std::size_t kReadBeforeAnswer = 64 * 1024;

// A hub that refuses every body from its head (`/api/v1/refuse/<upload>/<status>`) with that
// status, and then, as the hub does, reads and drops at most 1 MiB of the rest for at most 2 s
// before it closes with the rest unread; but reads no more than kReadBeforeAnswer of it until
// the interface has the answer (as a hub slow to read would), so that a relay waiting for its
// body to go first is seen to. Or, `stops_reading`, reads nothing more and holds the
// connection for 30 s.
TestHub::Write refusing_from_the_head(bool stops_reading, std::shared_ptr<Uploads> uploads) {
  return [stops_reading, uploads](TestHub::TlsSocket& s) -> asio::awaitable<void> {
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    auto [head_error, head_bytes] = co_await http::async_read_header(s, buffer, parser, tuple);
    if (head_error) co_return;
    const std::string target(parser.get().target());
    const auto status_at = target.rfind('/');
    const unsigned status = std::stoul(target.substr(status_at + 1));
    const std::size_t upload =
        std::stoul(target.substr(target.rfind('/', status_at - 1) + 1)) % Uploads::kCount;
    std::atomic<std::size_t>& read = uploads->read[upload];
    read = buffer.size();
    auto res = testing::answer(
        status, R"({"error":{"code":"refused","message":")" + std::to_string(status) + R"("}})");
    res.version(11);
    res.keep_alive(false);
    res.prepare_payload();
    auto [write_error, written] = co_await http::async_write(s, res, tuple);
    if (write_error) co_return;
    if (stops_reading) {
      co_await pause(30s);
      co_return;
    }
    std::vector<char> sink(16 * 1024);
    while (read < kReadBeforeAnswer) {
      auto [ec, n] = co_await s.async_read_some(
          asio::buffer(sink.data(), std::min(sink.size(), kReadBeforeAnswer - read)), tuple);
      if (ec) co_return;
      read += n;
    }
    for (auto waited = 0ms; !uploads->answered[upload] && waited < kGuard; waited += 5ms) {
      co_await pause(5ms);
    }
    // The close at the end of the linger runs only while this exchange is still lingering.
    auto lingering = std::make_shared<bool>(true);
    asio::steady_timer linger(co_await asio::this_coro::executor, 2s);
    linger.async_wait([&s, lingering](boost::system::error_code ec) {
      if (ec || !*lingering) return;
      boost::system::error_code ignored;
      s.next_layer().close(ignored);
    });
    while (read < (std::size_t{1} << 20)) {
      auto [ec, n] = co_await s.async_read_some(asio::buffer(sink), tuple);
      if (ec) break;
      read += n;
    }
    *lingering = false;
  };
}

// Each answer reaches the interface while the hub has read no more of its body than it reads
// before answering: the relay carries the answer as it comes, never after the body.
TEST(RelayAnswer, ConcurrentUploadsRefusedFromTheirHeadsGetTheHubsAnswersAtOnce) {
  constexpr std::size_t kBody = 4 << 20;
  constexpr std::size_t kRounds = 5;
  static_assert(kRounds * 4 <= Uploads::kCount);
  const unsigned refusals[] = {413, 405, 404, 401, 400};
  for (const bool stops_reading : {false, true}) {
    SCOPED_TRACE(stops_reading ? "a hub that stops reading" : "a hub that lingers");
    auto uploads = std::make_shared<Uploads>();
    Fixture f(TestHub::Options{.exchange = refusing_from_the_head(stops_reading, uploads)}, {});
    std::size_t most_read = 0;
    for (std::size_t round = 0; round < kRounds && !::testing::Test::HasFailure(); ++round) {
      std::vector<unsigned> statuses(4);
      std::vector<std::string> bodies(4);
      std::vector<std::size_t> read_by_then(4);
      std::vector<std::thread> threads;
      for (std::size_t i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
          const std::size_t upload = round * 4 + i;
          const unsigned status = refusals[(round + i) % 5];
          auto req = get("/api/v1/refuse/" + std::to_string(upload) + "/" + std::to_string(status),
                         f.bearer(), http::verb::post);
          req.set(http::field::content_type, "application/json");
          req.body() = std::string(kBody, ' ');
          Client client(f.relay->local_address());
          client.send(req);
          const auto res = client.answer();
          read_by_then[i] = uploads->read[upload];
          uploads->answered[upload] = true;
          statuses[i] = res.result_int();
          bodies[i] = res.body();
        });
      }
      for (auto& thread : threads) thread.join();
      for (std::size_t i = 0; i < 4; ++i) {
        const unsigned status = refusals[(round + i) % 5];
        EXPECT_EQ(statuses[i], status) << "round " << round << ": " << bodies[i];
        EXPECT_EQ(bodies[i],
                  R"({"error":{"code":"refused","message":")" + std::to_string(status) + R"("}})");
        EXPECT_LE(read_by_then[i], kReadBeforeAnswer) << "round " << round;
        most_read = std::max(most_read, read_by_then[i]);
      }
    }
    std::printf(
        "%s: %zu rounds of 4 refused uploads of %zu bytes, the most of a body read by "
        "the time its answer came %zu bytes\n",
        stops_reading ? "a hub that stops reading" : "a hub that lingers", kRounds, kBody,
        most_read);
  }
}

// A stream over a socket that notes how much room each of its reads was given.
class NotingStream {
 public:
  explicit NotingStream(tcp::socket& socket) : socket_(socket) {}
  using executor_type = tcp::socket::executor_type;
  executor_type get_executor() { return socket_.get_executor(); }
  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    rooms.push_back(asio::buffer_size(buffers));
    return socket_.async_read_some(buffers, std::forward<Token>(token));
  }
  std::vector<std::size_t> rooms;

 private:
  tcp::socket& socket_;
};

TEST(RelayAnswer, ARequestsBodyIsReadInLargePiecesNotInWhatRoomItsHeadLeft) {
  constexpr std::size_t kBody = 1 << 20;
  asio::io_context io;
  tcp::acceptor acceptor(io);
  testing::listen_on_loopback(acceptor);
  tcp::socket sender(io);
  sender.connect(acceptor.local_endpoint());
  tcp::socket receiver = acceptor.accept();
  std::thread sending([&sender] {
    const std::string request =
        "POST /api/v1/orders HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Length: " +
        std::to_string(kBody) + "\r\n\r\n" + std::string(kBody, 'x');
    boost::system::error_code ignored;
    asio::write(sender, asio::buffer(request), ignored);
  });
  NotingStream stream(receiver);
  boost::beast::flat_buffer buffer;
  http::request_parser<http::empty_body> head;
  std::optional<http::request_parser<http::string_body>> whole;
  std::size_t head_reads = 0;
  std::optional<BodyRead> ended;
  boost::system::error_code head_error;
  auto any_room = [](std::size_t) -> asio::awaitable<bool> { co_return true; };
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto [ec, n] = co_await http::async_read_header(stream, buffer, head,
                                                        asio::as_tuple(asio::use_awaitable));
        head_error = ec;
        if (head_error) co_return;
        head_reads = stream.rooms.size();
        whole.emplace(std::move(head));
        whole->body_limit(kMaxBodyBytes);
        ended = co_await read_body(stream, buffer, *whole, any_room);
      },
      asio::detached);
  io.run_for(kGuard);
  sending.join();
  ASSERT_FALSE(head_error) << head_error.message();
  ASSERT_EQ(ended, BodyRead::whole);
  EXPECT_EQ(whole->get().body(), std::string(kBody, 'x'));
  // The head came in reads of a few hundred bytes; what was read with it of the body is in the
  // buffer, so each read of the body is given 64 KiB less that at the very most.
  ASSERT_GT(stream.rooms.size(), head_reads);
  const std::vector<std::size_t> body_rooms(stream.rooms.begin() + head_reads, stream.rooms.end());
  EXPECT_GE(*std::min_element(body_rooms.begin(), body_rooms.end()), kBodyReadBytes - 2048)
      << "the smallest of " << body_rooms.size() << " reads of the body";
}

}  // namespace
}  // namespace kelpo::client::relay

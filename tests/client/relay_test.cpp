#include "client/relay.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/websocket.hpp>
#include <fstream>
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator interface (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif
#include <future>
#include <thread>

#include "client/relay_fixture.hpp"
#include "client/relay_rules.hpp"

namespace kelpo::client::relay {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using testing::answer;
using testing::call;
using testing::Client;
using testing::Fixture;
using testing::get;
using testing::pause;
using testing::TestHub;
using testing::write_text;

// A loopback port that refuses connections for as long as this lives: bound but never
// listening, so no other socket of this or another test can take it meanwhile.
struct ClosedPort {
  asio::io_context io;
  tcp::socket socket{io};
  tcp::endpoint at;
  ClosedPort() {
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    at = socket.local_endpoint();
  }
};

TEST(Relay, ACertificateThatChangedIs502WithoutABrowse) {
  Fixture f({}, std::nullopt, std::string(64, '0'));
  const auto res = call(*f.relay, get("/api/v1/orders", f.bearer()));
  EXPECT_EQ(res.result_int(), 502u);
  EXPECT_EQ(res.body(),
            R"({"error":{"code":"hub_certificate_changed","message":"The main POS presented a )"
            R"(different certificate. Pair this device again."}})");
  EXPECT_EQ(f.browses, 0);
}

TEST(Relay, AnUnreachableHubIsLookedUpOnceThen503) {
  ClosedPort closed;
  Fixture f({}, closed.at);
  const auto res = call(*f.relay, get("/api/v1/orders", f.bearer()));
  EXPECT_EQ(res.result_int(), 503u);
  EXPECT_EQ(res.body(),
            "{\"error\":{\"code\":\"hub_unreachable\",\"message\":\"Can't reach the "
            "main POS. Retrying\xE2\x80\xA6\"}}");
  EXPECT_EQ(res[http::field::access_control_allow_origin], "*");
  EXPECT_EQ(f.browses, 1);
}

TEST(Relay, AHubFoundAtANewAddressIsUsedFromThenOn) {
  ClosedPort closed;
  const auto old_address = closed.at;
  Fixture f({}, old_address);
  f.found = f.hub.endpoint();
  EXPECT_EQ(call(*f.relay, get("/api/v1/orders", f.bearer())).result_int(), 200u);
  EXPECT_EQ(f.relay->current_address(), f.hub.endpoint());
  EXPECT_EQ(call(*f.relay, get("/api/v1/orders", f.bearer())).result_int(), 200u);
  EXPECT_EQ(f.browses, 1);
  EXPECT_EQ(f.hub.requests().size(), 2u);
}

TEST(Relay, AChunkedAnswerReachesTheInterfaceWholeAndTheConnectionServesOn) {
  // Each chunk goes out on its own, one with an extension, so the relay reads the body in
  // pieces and meets the size lines between them.
  Fixture f(
      [](TestHub::TlsSocket& s) -> asio::awaitable<void> {
        co_await write_text(s,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n");
        for (const char* chunk : {"7\r\n{\"a\":1,\r\n", "6;x=1\r\n\"b\":[2\r\n", "3\r\n,3]\r\n",
                                  "1\r\n}\r\n", "0\r\n\r\n"}) {
          co_await write_text(s, chunk);
          co_await pause(std::chrono::milliseconds(5));
        }
      },
      {});
  Client client(f.relay->local_address());
  for (int round = 0; round < 2; ++round) {
    const auto res = client.call(get("/api/v1/orders", f.bearer()));
    EXPECT_EQ(res.result_int(), 200u) << round;
    EXPECT_EQ(res.body(), R"({"a":1,"b":[2,3]})") << round;
    EXPECT_EQ(res[http::field::content_type], "application/json") << round;
  }
  EXPECT_EQ(f.hub.requests().size(), 2u);
}

// The bytes this process holds on its heap now. Under AddressSanitizer its allocator's count,
// which leaves out the freed blocks it keeps in quarantine (a resident-size measure would see
// those grow by hundreds of MiB whatever the code under test holds).
std::size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Bytes whose value is their offset modulo 251, read from any offset as one slice.
constexpr std::size_t kPatternPeriod = 251;
const std::string& pattern_bytes() {
  static const std::string bytes = [] {
    std::string b(kPatternPeriod + (std::size_t{1} << 17), '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i % kPatternPeriod);
    return b;
  }();
  return bytes;
}
std::string_view pattern_at(std::size_t offset, std::size_t size) {
  return std::string_view(pattern_bytes()).substr(offset % kPatternPeriod, size);
}

// Asks the relay for the sales export on `client`'s connection; answers the request sent.
http::request<http::string_body> ask_for_export(Client& client, Fixture& f) {
  auto req = get("/api/v1/reports/sales/export", f.bearer());
  client.send(req);
  return req;
}

TEST(Relay, AHundredMebibyteAnswerStreamsThroughWithoutGrowingMemory) {
  constexpr std::size_t kTotal = std::size_t{100} << 20;
  // Chunks of changing sizes, each from the pattern, so a piece lost, repeated or moved shows.
  Fixture f(
      [](TestHub::TlsSocket& s) -> asio::awaitable<void> {
        co_await write_text(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        std::string chunk;
        std::size_t sent = 0;
        for (std::size_t n = 0; sent < kTotal; ++n) {
          const std::size_t size = std::min(kTotal - sent, 40000 + n % 7 * 5000);
          char line[32];
          const int length = std::snprintf(line, sizeof line, "%zx\r\n", size);
          chunk.assign(line, static_cast<std::size_t>(length));
          chunk += pattern_at(sent, size);
          chunk += "\r\n";
          co_await write_text(s, chunk);
          sent += size;
        }
        co_await write_text(s, "0\r\n\r\n");
      },
      {});
  Client client(f.relay->local_address());
  ask_for_export(client, f);
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);
  ASSERT_FALSE(client.read_header(parser));

  // Sampled after every piece read: what the hub, the relay and this reader hold meanwhile.
  const std::size_t heap_before = live_heap_bytes();
  std::size_t heap_peak = heap_before;
  std::size_t received = 0;
  std::size_t misplaced = 0;
  std::vector<char> piece(65536);
  boost::system::error_code ec;
  while (!parser.is_done() && !ec) {
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    ec = client.read_some(parser);
    const std::size_t got = piece.size() - parser.get().body().size;
    if (std::string_view(piece.data(), got) != pattern_at(received, got)) ++misplaced;
    received += got;
    heap_peak = std::max(heap_peak, live_heap_bytes());
  }
  const std::size_t growth = heap_peak - heap_before;

  EXPECT_FALSE(ec) << ec.message() << " after " << received << " bytes";
  EXPECT_EQ(parser.get().result_int(), 200u);
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(misplaced, 0u);
  // Held whole, the answer alone would add 100 MiB.
  EXPECT_LT(growth, std::size_t{8} << 20) << "the heap grew by " << growth << " bytes";
  std::printf("100 MiB through the relay: the heap grew by at most %zu KiB\n", growth / 1024);
}

TEST(Relay, TheWaitForTheHubsAnswerIsBoundedAndInterimAnswersAreCapped) {
  using std::chrono::milliseconds;
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string final_answer =
      "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n"
      R"({"ok":true})";
  struct Case {
    const char* what;
    std::string path;
    milliseconds delay;  // before the hub writes anything; an hour is never
    int interim_answers;
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {"a hub silent after the handshake", "/api/v1/orders", milliseconds(3'600'000), 0, 503,
       "{\"error\":{\"code\":\"hub_unreachable\",\"message\":\"Can't reach the main POS. "
       "Retrying\xE2\x80\xA6\"}}"},
      {"a few interim answers, then the answer", "/api/v1/orders", milliseconds(0), 3, 201,
       R"({"ok":true})"},
      {"ten thousand interim answers, then the answer", "/api/v1/orders", milliseconds(0), 10000,
       502, error_body("hub_protocol", kUnreadableAnswerMessage)},
      {"a route that prints is given longer", "/api/v1/orders/o-1/send", milliseconds(1000), 0, 201,
       R"({"ok":true})"},
  };
  for (const auto& c : cases) {
    Fixture f(
        [&](TestHub::TlsSocket& s) -> asio::awaitable<void> {
          co_await pause(c.delay);
          std::string heads;
          for (int i = 0; i < c.interim_answers; ++i) heads += interim;
          co_await write_text(s, heads + final_answer);
        },
        [](LocalEndpoint::Settings& s) {
          s.deadlines.answer_head = milliseconds(250);
          s.printing_answer_wait = milliseconds(30'000);
        });
    auto req = get(c.path, f.bearer(), http::verb::post);
    req.body() = "{}";
    const auto res = call(*f.relay, req);
    EXPECT_EQ(res.result_int(), c.status) << c.what;
    if (!c.body.empty()) EXPECT_EQ(res.body(), c.body) << c.what;
    EXPECT_EQ(f.browses, 0) << c.what << ": a hub that took the connection is where it was";
  }
}

TEST(Relay, AHubWhoseBytesAreNoHttpAnswerIs502WithTheRelaysOwnText) {
  const std::string unreadable = error_body("hub_protocol", kUnreadableAnswerMessage);
  struct Case {
    const char* what;
    std::string bytes;
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {"a header of a mebibyte",
       "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(1 << 20, 'a') +
           "\r\nContent-Length: 2\r\n\r\n{}",
       502, unreadable},
      {"no HTTP at all", "SSH-2.0-OpenSSH_9.2\r\n\r\n", 502, unreadable},
      {"a connection closed before any answer", "", 503,
       error_body("hub_unreachable", kUnreachableMessage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(
        [&](TestHub::TlsSocket& s) -> asio::awaitable<void> { co_await write_text(s, c.bytes); },
        {});
    const auto res = call(*f.relay, get("/api/v1/orders", f.bearer()));
    EXPECT_EQ(res.result_int(), c.status);
    EXPECT_EQ(res.body(), c.body);
    EXPECT_EQ(f.browses, 0) << "a hub that answered is where it was";
  }
}

TEST(Relay, AConnectionThatSendsNoRequestWithinTheBoundIsClosed) {
  Fixture f(TestHub::Options{.respond = [](const auto&) { return answer(200, R"({"ok":true})"); },
                             .write = {},
                             .exchange = {}},
            [](LocalEndpoint::Settings& s) { s.request_wait = std::chrono::milliseconds(300); });
  struct Case {
    const char* what;
    std::string sent;  // before the connection falls silent
  };
  const Case cases[] = {
      {"nothing at all", ""},
      {"half a head", "GET /api/v1/orders HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
      {"a head announcing a body that never comes",
       "POST /api/v1/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + f.bearer() +
           "\r\nContent-Length: 10\r\n\r\n{}"},
  };
  constexpr int kEach = 20;
  asio::io_context io;
  std::vector<std::pair<const Case*, std::unique_ptr<tcp::socket>>> held;
  for (const auto& c : cases) {
    for (int i = 0; i < kEach; ++i) {
      auto socket = std::make_unique<tcp::socket>(io);
      socket->connect(f.relay->local_address());
      if (!c.sent.empty()) asio::write(*socket, asio::buffer(c.sent));
      held.emplace_back(&c, std::move(socket));
    }
  }
  // Each read ends when the relay closes; the guard only bounds a relay that never does.
  std::vector<boost::system::error_code> ends(held.size(), asio::error::would_block);
  std::vector<char> sink(held.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    held[i].second->async_read_some(
        asio::buffer(&sink[i], 1),
        [&ends, i](boost::system::error_code ec, std::size_t) { ends[i] = ec; });
  }
  const auto started = std::chrono::steady_clock::now();
  io.run_for(std::chrono::seconds(20));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  for (std::size_t i = 0; i < held.size(); ++i) {
    SCOPED_TRACE(held[i].first->what);
    EXPECT_EQ(ends[i], asio::error::eof) << ends[i].message();
  }
  std::printf("%zu silent connections closed by the relay within %lld ms (bound 300 ms)\n",
              held.size(), static_cast<long long>(took.count()));
  EXPECT_TRUE(f.hub.requests().empty()) << "nothing reached the hub";
  // A connection that asks within the bound is served, and kept while it is not idle too long.
  Client client(f.relay->local_address());
  EXPECT_EQ(client.call(get("/api/v1/orders", f.bearer())).result_int(), 200u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(client.call(get("/api/v1/orders", f.bearer())).result_int(), 200u);
}

// Runs `count` requests at once, each on its own connection and thread; their statuses and how
// long each took, in milliseconds.
struct Concurrent {
  std::vector<unsigned> statuses;
  std::vector<std::int64_t> took_ms;
};
Concurrent call_at_once(const Fixture& f, int count) {
  Concurrent out;
  out.statuses.resize(static_cast<std::size_t>(count));
  out.took_ms.resize(static_cast<std::size_t>(count));
  std::vector<std::thread> callers;
  for (int i = 0; i < count; ++i) {
    callers.emplace_back([&, i] {
      const auto started = std::chrono::steady_clock::now();
      const auto res = call(*f.relay, get("/api/v1/orders", f.bearer()));
      out.statuses[static_cast<std::size_t>(i)] = res.result_int();
      out.took_ms[static_cast<std::size_t>(i)] =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                started)
              .count();
    });
  }
  for (auto& caller : callers) caller.join();
  return out;
}

TEST(Relay, ConcurrentFailingRequestsShareOneBrowseAndAreAnsweredWhenItEnds) {
  struct Case {
    int requests;
    bool hub_comes_back;  // the browse finds it at a new address
  };
  const Case cases[] = {{1, false}, {4, false}, {16, false}, {1, true}, {4, true}, {16, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.requests) + (c.hub_comes_back ? " back" : " gone"));
    ClosedPort closed;
    Fixture f({}, closed.at);
    f.browse_takes = std::chrono::milliseconds(2000);
    if (c.hub_comes_back) f.found = f.hub.endpoint();
    const auto got = call_at_once(f, c.requests);
    // One browse for all: with one each they would queue behind the relay's two blocking
    // threads, and the last answer would come after requests/2 windows.
    EXPECT_EQ(f.browses, 1);
    const unsigned expected = c.hub_comes_back ? 200u : 503u;
    for (const auto status : got.statuses) EXPECT_EQ(status, expected);
    EXPECT_EQ(f.hub.requests().size(), c.hub_comes_back ? std::size_t(c.requests) : 0u);
    const auto slowest = *std::max_element(got.took_ms.begin(), got.took_ms.end());
    // The ceiling is the browse this run measured: every answer within about one window.
    EXPECT_LT(slowest, 2 * f.browse_took_ms.load());
    std::printf("%2d requests, hub %s: slowest answer %lld ms, the browse %lld ms\n", c.requests,
                c.hub_comes_back ? "back" : "gone", static_cast<long long>(slowest),
                static_cast<long long>(f.browse_took_ms.load()));
  }
}

// Opens a realtime socket on the relay and sends the hello; what ends the read that follows.
boost::system::error_code socket_read_end(const Fixture& f) {
  testing::SocketClient socket(*f.relay);
  return socket.read();
}

TEST(Relay, ASocketThatFindsTheHubGoneJoinsTheBrowseOfTheFailingRequests) {
  ClosedPort closed;
  Fixture f({}, closed.at);
  f.browse_takes = std::chrono::milliseconds(2000);
  std::vector<boost::system::error_code> socket_ends(4);
  std::vector<std::thread> sockets;
  for (auto& end : socket_ends) sockets.emplace_back([&f, &end] { end = socket_read_end(f); });
  const auto got = call_at_once(f, 4);
  for (auto& socket : sockets) socket.join();
  EXPECT_EQ(f.browses, 1);
  for (const auto status : got.statuses) EXPECT_EQ(status, 503u);
  // Closed without a message once the browse found nothing.
  for (const auto& end : socket_ends) {
    EXPECT_EQ(end, boost::beast::websocket::error::closed) << end.message();
  }
}

TEST(Relay, AStoppedEndpointLetsTheAnswerInFlightFinishAndRefusesNewConnections) {
  // The hub sends half its answer, then waits for the test to stop the relay before the rest.
  std::promise<void> stopped;
  auto stopped_future = stopped.get_future().share();
  Fixture f(
      [stopped_future](TestHub::TlsSocket& s) -> asio::awaitable<void> {
        co_await write_text(s,
                            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
        while (stopped_future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
          co_await pause(std::chrono::milliseconds(10));
        }
        co_await write_text(s, "6\r\n, last\r\n0\r\n\r\n");
      },
      {});
  Client client(f.relay->local_address());
  const auto req = ask_for_export(client, f);
  http::response_parser<http::string_body> parser;
  ASSERT_FALSE(client.read_header(parser));

  const auto old_port = f.relay->local_address();
  auto ended = f.relay->ended();
  f.relay.reset();
  EXPECT_NE(ended.wait_for(std::chrono::milliseconds(0)), std::future_status::ready)
      << "the answer in flight keeps the runtime";
  stopped.set_value();
  auto ec = client.read_rest(parser);
  EXPECT_FALSE(ec) << ec.message() << " after '" << parser.get().body() << "'";
  EXPECT_EQ(parser.get().body(), "first, last");

  asio::io_context io;
  tcp::socket late(io);
  late.connect(old_port, ec);
  EXPECT_EQ(ec, asio::error::connection_refused) << ec.message();
  // The connection that served the answer takes no further request.
  http::write(client.stream(), req, ec);
  http::response_parser<http::string_body> after;
  if (!ec) ec = client.read_header(after);
  EXPECT_TRUE(ec) << "answered " << after.get().result_int();
  EXPECT_NE(ec, boost::beast::error::timeout) << "the connection was kept without an answer";
  EXPECT_EQ(f.hub.requests().size(), 1u);
  // With its last connection closed, the stopped relay's runtime ends and frees its TLS state.
  client.stream().close();
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the runtime outlived its last connection";
}

}  // namespace
}  // namespace kelpo::client::relay

#include "hub/net/server_h2.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub/api/current_device.hpp"
#include "hub/h2_test_client.hpp"
#include "hub/listener_fixture.hpp"
#include "hub/log_capture.hpp"
#include "hub/net/server.hpp"
#include "hub/net/tls_identity.hpp"
#include "hub/net/websocket_host.hpp"

namespace kelpo::hub {
namespace {

using testing::admitting_devices;
using testing::H2Client;
using namespace std::chrono_literals;

TEST(Http2Opening, TheFirstBytesChooseTheProtocol) {
  const std::string preface(h2::kPreface);
  const struct {
    std::string bytes;
    h2::Opening expected;
  } cases[] = {
      {"", h2::Opening::undecided},
      {"P", h2::Opening::undecided},
      {preface.substr(0, 23), h2::Opening::undecided},
      {preface, h2::Opening::http2},
      {preface + "\x00\x00\x00\x04", h2::Opening::http2},
      {"GET / HTTP/1.1\r\n\r\n", h2::Opening::http1},
      {"POST /x HTTP/1.1\r\n", h2::Opening::http1},
      {"PRI * HTTP/1.1\r\n", h2::Opening::http1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h2::classify(c.bytes), c.expected) << c.bytes;
  }
}

// Answers the realtime path like the WebSocket host, so its HTTP/2 refusal can be seen.
class RefusingHost final : public WebSocketHost {
 public:
  bool handles(const Request& r) const override { return r.path == "/ws"; }
  std::optional<Response> refusal(const Request&) const override { return std::nullopt; }
  Response refusal_h2(const Request& r) const override {
    return Response::text(405, "h2 refusal of " + r.method_name);
  }
  boost::asio::awaitable<void> run(boost::beast::tcp_stream&, boost::beast::flat_buffer&, Head,
                                   bool, DeviceSeen) override {
    co_return;
  }
  boost::asio::awaitable<void> run(boost::beast::ssl_stream<boost::beast::tcp_stream>&,
                                   boost::beast::flat_buffer&, Head, bool, DeviceSeen) override {
    co_return;
  }
};

class Http2ServerTest : public testing::ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    if (HasFatalFailure()) return;
    listener->set_websocket_host(std::make_shared<RefusingHost>());
  }
};

TEST_F(Http2ServerTest, StreamsBecomeRequestsAndAnswersComeBackOnTheirStreams) {
  std::mutex m;
  std::vector<std::string> seen;
  listener->serve_plain([&](Request& r) {
    std::lock_guard lock(m);
    seen.push_back(r.method_name + " " + r.path + " ?" + r.query + " [" + r.body + "] " +
                   std::string(r.headers.find("X-Test").value_or("")) + " " +
                   std::string(r.headers.find("Host").value_or("")) +
                   (r.from_network || r.peer ? " network" : " local"));
    if (r.path == "/empty") return Response::empty(204);
    auto res = Response::text(201, "answer to " + r.path);
    res.headers.add("X-Answer", "yes");
    res.headers.add("Connection", "keep-alive");  // an HTTP/1.1 field HTTP/2 must not carry
    return res;
  });

  H2Client c(listener->port());
  ASSERT_TRUE(c.connected());
  const auto get = c.submit("GET", "/a?x=1", {{"x-test", "one"}});
  const auto post = c.submit("POST", "/b", {}, "hello");
  const auto head = c.submit("HEAD", "/h");
  const auto empty = c.submit("DELETE", "/empty");
  ASSERT_TRUE(c.finish(get) && c.finish(post) && c.finish(head) && c.finish(empty));

  EXPECT_EQ(c.reply(get).status, 201);
  EXPECT_EQ(c.reply(get).body, "answer to /a");
  EXPECT_TRUE(c.reply(get).has_header("x-answer"));
  EXPECT_FALSE(c.reply(get).has_header("connection"));
  EXPECT_EQ(c.reply(post).body, "answer to /b");
  EXPECT_EQ(c.reply(head).status, 201);
  EXPECT_EQ(c.reply(head).body, "");
  const auto& head_fields = c.reply(head).headers;
  EXPECT_NE(
      std::ranges::find(head_fields, std::pair<std::string, std::string>("content-length", "12")),
      head_fields.end())
      << "a HEAD answer announces the GET answer's length";
  EXPECT_EQ(c.reply(empty).status, 204);
  EXPECT_FALSE(c.reply(empty).has_header("content-length"));

  std::lock_guard lock(m);
  std::ranges::sort(seen);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "DELETE /empty ? []  hub.test local", "GET /a ?x=1 [] one hub.test local",
                      "HEAD /h ? []  hub.test local", "POST /b ? [hello]  hub.test local"}));
}

TEST_F(Http2ServerTest, StreamsOfOneConnectionRunAtTheSameTime) {
  // The first request is held until the second one has reached its handler: with one request
  // at a time this would never finish.
  std::promise<void> second_arrived;
  auto arrived = second_arrived.get_future().share();
  listener->serve_plain([&, arrived](Request& r) {
    if (r.path == "/first") {
      if (arrived.wait_for(10s) != std::future_status::ready) return Response::text(500, "alone");
    } else {
      second_arrived.set_value();
    }
    return Response::text(200, "done " + r.path);
  });
  H2Client c(listener->port());
  const auto first = c.submit("GET", "/first");
  const auto second = c.submit("GET", "/second");
  ASSERT_TRUE(c.finish(first) && c.finish(second));
  EXPECT_EQ(c.reply(first).body, "done /first");
  EXPECT_EQ(c.reply(second).body, "done /second");
}

TEST_F(Http2ServerTest, ABodyAboveTheLimitIsAnsweredWithoutBeingKept) {
  std::atomic<int> flagged{0};
  listener->serve_plain([&](Request& r) {
    if (r.body_too_large && r.body.empty()) ++flagged;
    return Response::text(413, "too large");
  });
  const std::string big(kMaxRequestBody + 1, 'x');
  for (const bool declared : {true, false}) {
    H2Client c(listener->port());
    const auto id = c.submit("PUT", "/p", {}, big, declared);
    ASSERT_TRUE(c.finish(id)) << "declared " << declared;
    EXPECT_EQ(c.reply(id).status, 413) << "declared " << declared;
    EXPECT_EQ(c.reply(id).body, "too large");
    // The connection stays usable.
    const auto next = c.submit("PUT", "/p", {}, "small");
    ASSERT_TRUE(c.finish(next));
    EXPECT_EQ(c.reply(next).status, 413);
  }
  EXPECT_EQ(flagged, 2);
}

// A DATA frame of `size` bytes on `stream`, written by hand: the client's own session would not
// send on a stream it knows is closed.
std::string data_frame(std::int32_t stream, std::size_t size) {
  std::string out{static_cast<char>(size >> 16), static_cast<char>((size >> 8) & 0xff),
                  static_cast<char>(size & 0xff), '\0', '\0'};
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((stream >> shift) & 0xff);
  return out + std::string(size, 'x');
}

TEST_F(Http2ServerTest, ARefusedStreamIsResetAndAClientSendingOnRegardlessIsEnded) {
  listener->serve_plain(Dispatch(
      [](Request&) { return Admission{.answer = Response::text(401, "no"), .body_limit = 0}; },
      [](Request&) { return Response::text(200, "never"); }));
  H2Client c(listener->port());
  // Four times the stream's first window (64 KiB), so the body is still coming when the answer
  // is out; the reset stops it after about one window.
  constexpr std::size_t kBody = 256 * 1024;
  const auto id = c.submit("POST", "/p", {}, std::string(kBody, 'x'), false);
  ASSERT_TRUE(c.finish(id));
  EXPECT_EQ(c.reply(id).status, 401);
  EXPECT_EQ(c.reply(id).body, "no");
  EXPECT_EQ(c.reply(id).reset_code, std::uint32_t{NGHTTP2_NO_ERROR});
  EXPECT_LT(c.uploaded(id), kBody / 2);
  EXPECT_FALSE(c.goaway_received());

  // The stream's DATA goes on by hand, within the connection's window only, as a client that
  // ignores the reset would send it; the hub must stop it after about 1 MiB.
  constexpr std::size_t kFrame = 16 * 1024;
  std::int64_t raw = 0;
  while (raw < 4 * 1024 * 1024 && !c.goaway_received() && !c.peer_closed()) {
    if (!c.pump([&] {
          return c.connection_window() - raw >= static_cast<std::int64_t>(kFrame) ||
                 c.goaway_received() || c.peer_closed();
        })) {
      break;
    }
    if (c.goaway_received() || c.peer_closed()) break;
    c.send_raw(data_frame(id, kFrame));
    raw += kFrame;
  }
  c.pump([&] { return c.goaway_received() || c.peer_closed(); });
  EXPECT_TRUE(c.goaway_received()) << raw << " bytes sent on the reset stream";
  EXPECT_EQ(c.goaway_code(), std::uint32_t{NGHTTP2_ENHANCE_YOUR_CALM});
  EXPECT_LE(raw, 2 * 1024 * 1024);
}

TEST_F(Http2ServerTest, TakenBodiesGetTheirWindowBackBesideARefusedOne) {
  listener->serve_plain(Dispatch(
      [](Request& r) {
        if (r.path == "/locked")
          return Admission{.answer = Response::text(401, "no"), .body_limit = 0};
        return Admission{.answer = std::nullopt, .body_limit = kMaxRequestBody};
      },
      [](Request& r) { return Response::text(200, "read " + std::to_string(r.body.size())); }));
  H2Client c(listener->port());
  // Beside a refused stream, uploads of up to many times a stream's first window (64 KiB) at
  // once: they complete only if every byte taken is given back.
  const auto locked = c.submit("POST", "/locked", {}, std::string(256 * 1024, 'x'), false);
  const std::size_t sizes[] = {64 * 1024 + 1, 1024 * 1024, 4 * 1024 * 1024};
  std::vector<std::int32_t> ids;
  for (const auto size : sizes) {
    ids.push_back(c.submit("POST", "/open", {}, std::string(size, 'x'), size % 2 == 0));
  }
  ASSERT_TRUE(c.finish(locked));
  EXPECT_EQ(c.reply(locked).status, 401);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ASSERT_TRUE(c.finish(ids[i])) << sizes[i] << " bytes";
    EXPECT_EQ(c.reply(ids[i]).status, 200) << sizes[i] << " bytes";
    EXPECT_EQ(c.reply(ids[i]).body, "read " + std::to_string(sizes[i]));
  }
  EXPECT_FALSE(c.goaway_received());
}

TEST_F(Http2ServerTest, AStreamIsJudgedOnItsHeadAndItsBodyTakenOnlyUpToItsLimit) {
  std::atomic<int> answered{0};
  listener->serve_plain(Dispatch(
      [](Request& r) {
        if (r.path == "/locked")
          return Admission{.answer = Response::text(401, "who are you"), .body_limit = 0};
        return Admission{.answer = std::nullopt, .body_limit = 1000};
      },
      [&](Request& r) {
        ++answered;
        if (r.body_too_large) return Response::text(413, "too large");
        return Response::text(200, "read " + std::to_string(r.body.size()));
      }));
  H2Client c(listener->port());
  // 14 MB to a refused head: answered while the client is still held by the flow-control window.
  const auto locked = c.submit("POST", "/locked", {}, std::string(14'000'000, 'x'));
  ASSERT_TRUE(c.finish(locked));
  EXPECT_EQ(c.reply(locked).status, 401);
  EXPECT_EQ(c.reply(locked).body, "who are you");
  EXPECT_EQ(answered, 0);

  const struct {
    std::size_t size;
    bool declared;
    int status;
    std::string body;
  } cases[] = {
      {1000, true, 200, "read 1000"},
      {1000, false, 200, "read 1000"},
      {1001, true, 413, "too large"},
      {1001, false, 413, "too large"},
  };
  for (const auto& k : cases) {
    const auto id = c.submit("POST", "/open", {}, std::string(k.size, 'x'), k.declared);
    ASSERT_TRUE(c.finish(id)) << k.size << " declared " << k.declared;
    EXPECT_EQ(c.reply(id).status, k.status) << k.size << " declared " << k.declared;
    EXPECT_EQ(c.reply(id).body, k.body) << k.size << " declared " << k.declared;
  }
}

TEST_F(Http2ServerTest, ThrowingHandlersAndTheRealtimePathStillAnswer) {
  listener->serve_plain([](Request&) -> Response { throw std::runtime_error("boom"); });
  H2Client c(listener->port());
  const auto failing = c.submit("GET", "/x");
  const auto ws = c.submit("GET", "/ws");
  ASSERT_TRUE(c.finish(failing) && c.finish(ws));
  EXPECT_EQ(c.reply(failing).status, 500);
  EXPECT_NE(c.reply(failing).body.find("internal_error"), std::string::npos);
  EXPECT_EQ(c.reply(ws).status, 405);
  EXPECT_EQ(c.reply(ws).body, "h2 refusal of GET");
}

// A trailer counts against the 64 KiB header limit together with its head, as over HTTP/1.1: a
// stream over it is reset without reaching a handler, and its connection goes on.
TEST_F(Http2ServerTest, ATrailerCountsAgainstTheHeaderLimitWithItsHead) {
  std::atomic<int> dispatched{0};
  listener->serve_plain([&](Request& r) {
    ++dispatched;
    return Response::text(200, "read [" + r.body + "]");
  });
  H2Client c(listener->port());
  const auto over = c.submit("POST", "/t", {{"x-head", std::string(40000, 'h')}}, "abc", true,
                             {{"x-trailer", std::string(30000, 't')}});
  ASSERT_TRUE(c.finish(over));
  EXPECT_EQ(c.reply(over).status, 0) << "no answer, only the reset";
  EXPECT_NE(c.reply(over).reset_code, 0u);
  EXPECT_EQ(dispatched, 0);

  const auto within = c.submit("POST", "/t", {{"x-head", std::string(30000, 'h')}}, "abc", true,
                               {{"x-trailer", std::string(30000, 't')}});
  ASSERT_TRUE(c.finish(within));
  EXPECT_EQ(c.reply(within).status, 200);
  EXPECT_EQ(c.reply(within).body, "read [abc]");
}

TEST_F(Http2ServerTest, BrokenFramesEndOnlyTheirConnection) {
  listener->serve_plain([](Request& r) { return Response::text(200, "ok " + r.path); });
  {
    H2Client broken(listener->port());
    broken.send_raw(std::string(h2::kPreface) +
                    std::string("\x00\x00\x04\x09\x00\x00\x00\x00\x07xxxx", 13));
    EXPECT_TRUE(broken.wait_closed());
  }
  H2Client good(listener->port());
  const auto id = good.submit("GET", "/after");
  ASSERT_TRUE(good.finish(id));
  EXPECT_EQ(good.reply(id).body, "ok /after");
}

TEST_F(Http2ServerTest, StopSendsGoawayAndLetsRunningStreamsFinish) {
  testing::SlowPathGate gate;
  gate.serve_on(*listener);

  H2Client idle(listener->port());
  const auto quick = idle.submit("GET", "/fast");
  ASSERT_TRUE(idle.finish(quick));

  H2Client busy(listener->port());
  const auto slow = busy.submit("GET", "/slow");
  ASSERT_TRUE(busy.send_pending());
  gate.entered.get_future().wait();

  auto stopped = std::async(std::launch::async, [&] { listener->stop_and_wait(); });
  EXPECT_TRUE(idle.wait_closed()) << "an idle connection is told to go and closed";
  EXPECT_TRUE(idle.goaway_received());
  EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout)
      << "the stop waits for the running stream";
  gate.release.set_value();
  ASSERT_TRUE(busy.finish(slow));
  EXPECT_EQ(busy.reply(slow).body, "done /slow");
  EXPECT_TRUE(busy.goaway_received());
  EXPECT_TRUE(busy.wait_closed());
  stopped.get();
}

// One device's uploads that never finish: 1.9 MB declared and all but the last byte sent, one
// stream after another, each until the hub has had its say on it: it is reset, sent but for its
// last byte, or out of window with a round trip to the hub showing no more comes.
struct Held {
  std::size_t bytes = 0;     // what the hub took on streams still open
  std::size_t refused = 0;   // streams reset unprocessed (REFUSED_STREAM)
  std::size_t complete = 0;  // streams sent in full but for their last byte
};
constexpr std::size_t kUnfinished = 1'900'000;

Held hold_unfinished_uploads(H2Client& c, int streams,
                             std::vector<std::pair<std::string, std::string>> fields = {}) {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < streams; ++i) {
    const auto id =
        c.submit("POST", "/sessions", fields, std::string(kUnfinished, 'x'), true, {}, 1);
    ids.push_back(id);
    const auto settled = [&] { return c.reply(id).closed || c.uploaded(id) == kUnfinished - 1; };
    // Out of window, two round trips (each sending what window came meanwhile): the first may be
    // read with the stream's head, before the hub reads on past the head's admission; the
    // second only after it, so its answer follows whatever the admission gave (a window, or the
    // stream refused). Nothing sent over both: the hub gives the stream no more.
    while (c.pump([&] { return settled() || c.send_window(id) <= 0; }) && !settled()) {
      const auto before = c.uploaded(id);
      if (!c.round_trip() || !c.round_trip()) break;
      if (c.uploaded(id) == before && c.send_window(id) <= 0) break;
    }
    std::size_t sent = 0;
    for (const auto other : ids) sent += c.uploaded(other);
    if (sent > 32 * 1024 * 1024) break;  // far past any bound: no need to go on
  }
  c.round_trip();
  Held held;
  for (const auto id : ids) {
    if (c.reply(id).closed) {
      if (c.reply(id).reset_code == NGHTTP2_REFUSED_STREAM) ++held.refused;
      continue;
    }
    held.bytes += c.uploaded(id);
    if (c.uploaded(id) == kUnfinished - 1) ++held.complete;
  }
  return held;
}

// A body trickled a byte at a time past the listener's body time is answered 408 all the same
// (the bound is on the whole body, not on a quiet spell), told in one log line.
TEST(Http2BodyTime, ABodyTrickledPastItsTimeIsAnswered408) {
  testing::LogCapture log;
  ServerRuntime runtime{2, 4};
  auto bound = runtime.bind("127.0.0.1", 0, ServerLimits{.body_timeout = 1s});
  ASSERT_TRUE(bound) << bound.error();
  const auto listener = std::move(*bound);
  listener->serve_plain(admitting_devices());
  H2Client c(listener->port());
  ASSERT_TRUE(c.connected());
  const auto id = c.submit("POST", "/sessions", {}, std::string(1000, 'x'), true, {}, 1000);
  // A byte every 100 ms or so, for far longer than the second it has.
  for (int round = 0; round < 300 && !c.reply(id).closed; ++round) {
    c.send_more(id, 1);
    c.pump([&] { return c.reply(id).closed; }, 100);
  }
  EXPECT_EQ(c.reply(id).status, 408);
  EXPECT_GT(c.uploaded(id), 1U) << "the body was trickled while it waited";
  EXPECT_EQ(log.count("requests answered 408"), 1);
}

// A connection holds at most 4 MiB (4,194,304 bytes) in bodies not complete yet, the windows its
// streams leave open counted: two of 1.9 MB fit, a third is let in and stopped at the bound,
// every later one is refused unprocessed.
TEST_F(Http2ServerTest, AConnectionHoldsAFewMiBOfUnfinishedBodiesAndRefusesMore) {
  listener->serve_plain(admitting_devices());
  H2Client c(listener->port());
  // Twelve, so that what the refused ones sent before they heard of it (up to a window each)
  // stays below the 1 MiB that ends a connection sending on streams not taken.
  const auto held = hold_unfinished_uploads(c, 12);
  EXPECT_EQ(held.complete, 2U);
  EXPECT_EQ(held.refused, 9U);
  // The bound, less the three streams' open windows (a first window each, at most 64 KiB).
  EXPECT_GE(held.bytes, 4U * 1024 * 1024 - 3 * 64 * 1024);
  EXPECT_LE(held.bytes, 4U * 1024 * 1024);
  // A request without a body still gets in, and the oldest upload may always finish.
  const auto get = c.submit("GET", "/health");
  ASSERT_TRUE(c.finish(get));
  EXPECT_EQ(c.reply(get).status, 200);
  const auto whole = c.submit("POST", "/whole", {}, std::string(1000, 'y'));
  ASSERT_TRUE(c.finish(whole));
  EXPECT_EQ(c.reply(whole).reset_code, std::uint32_t{NGHTTP2_REFUSED_STREAM})
      << "a body still is refused while the others hold the bound";
}

// A device holds at most 8 MiB over all its connections: two connections fill it, a third one's
// first upload is refused, while another device's is taken.
TEST_F(Http2ServerTest, ADeviceHoldsBoundedUnfinishedBodiesOverAllItsConnections) {
  listener->serve_plain(admitting_devices());
  H2Client first(listener->port());
  H2Client second(listener->port());
  H2Client third(listener->port());
  const std::vector<std::pair<std::string, std::string>> device{{"x-device", "register-1"}};
  const auto a = hold_unfinished_uploads(first, 4, device);
  const auto b = hold_unfinished_uploads(second, 4, device);
  // The bound, less the six streams' open windows.
  EXPECT_GE(a.bytes + b.bytes, 8U * 1024 * 1024 - 6 * 64 * 1024);
  EXPECT_LE(a.bytes + b.bytes, 8U * 1024 * 1024);
  const auto c = hold_unfinished_uploads(third, 1, device);
  EXPECT_EQ(c.refused, 1U);
  EXPECT_EQ(c.bytes, 0U);
  H2Client other(listener->port());
  const auto d = hold_unfinished_uploads(other, 1, {{"x-device", "register-2"}});
  EXPECT_EQ(d.complete, 1U);
}

// The network listener: TLS, its connections budgeted, and the bodies of streams without a
// device's token counted by address.
class Http2NetworkTest : public testing::ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    if (HasFatalFailure()) return;
    dir_ = std::filesystem::temp_directory_path() /
           ("kelpo-h2-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    auto identity = tls::load_or_create_identity(dir_);
    ASSERT_TRUE(identity) << identity.error();
    auto served =
        listener->serve_tls(*identity, admitting_devices(), network_connection_limits(1024));
    ASSERT_TRUE(served) << served.error();
  }
  void TearDown() override {
    ListenerTest::TearDown();
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
};

// One client connection and the uploads it opened, each declaring 1,000,000 bytes.
struct Uploads {
  std::unique_ptr<H2Client> client;
  std::vector<std::int32_t> ids;
  // What the hub must be ready to take on the streams still open: what each sent and what each
  // may still send.
  std::size_t holds() const {
    std::size_t bytes = 0;
    for (const auto id : ids) {
      if (!client->reply(id).closed) bytes += client->uploaded(id) + client->window(id);
    }
    return bytes;
  }
};

std::vector<std::size_t> sorted_nonzero(std::vector<std::size_t> values) {
  std::erase(values, 0);
  std::ranges::sort(values);
  return values;
}

// 100 streams on each of 13 connections, all opened before any DATA: two connections from each
// of five strangers' addresses and three of one device. Every stream's window counts from its
// head on, so the hub's own count per connection is what its client may send, and it stays
// within the bounds per connection, device, address and all strangers together; so does it once
// the clients send all the windows allow.
TEST_F(Http2NetworkTest, StreamsOpenedBeforeAnyDataCountTheirWindowsWithinEveryBound) {
  const h2::BodyBounds bounds;
  constexpr std::size_t kDeclared = 1'000'000;
  const std::vector<std::string> strangers{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                           "127.0.0.6"};
  std::vector<Uploads> all;
  auto open = [&](const char* source, std::vector<std::pair<std::string, std::string>> fields) {
    Uploads u;
    u.client = std::make_unique<H2Client>(listener->port(), H2Client::Tls{.source = source});
    ASSERT_TRUE(u.client->connected()) << source;
    for (int i = 0; i < 100; ++i) {
      u.ids.push_back(u.client->submit("POST", "/pair", fields, std::string(kDeclared, 'x'), true,
                                       {}, kDeclared));
    }
    all.push_back(std::move(u));
  };
  for (const auto& address : strangers) {
    for (int i = 0; i < 2; ++i) open(address.c_str(), {});
  }
  for (int i = 0; i < 3; ++i) open("127.0.0.7", {{"x-device", "register-1"}});
  ASSERT_FALSE(HasFatalFailure());
  // A round trip to each client until one brings no more body bytes sent: the hub has read all
  // that came before each PING (its reader waits on the heads' admission), answered it with its
  // windows and resets, and the clients have sent all that those allow.
  auto settle = [&] {
    std::optional<std::size_t> before;
    for (int round = 0; round < 200; ++round) {
      for (auto& u : all) u.client->round_trip();
      std::size_t sent = 0;
      for (const auto& u : all) {
        for (const auto id : u.ids) sent += u.client->uploaded(id);
      }
      if (before == sent) return;
      before = sent;
    }
  };
  // Before any DATA the hub's count is what each client may send; once bodies flow it may count
  // more (window it gave back that the library has not announced yet), never less.
  auto check_counts = [&](const char* when, std::size_t device_past_bound, bool exact) {
    const auto counts = listener->held_bodies();
    std::vector<std::size_t> hub, clients;
    std::size_t sum = 0;
    for (const auto& [connection, bytes] : counts.connections) {
      hub.push_back(bytes);
      sum += bytes;
      EXPECT_LE(bytes, bounds.connection + device_past_bound) << when;
    }
    for (const auto& u : all) clients.push_back(u.holds());
    const auto hub_sorted = sorted_nonzero(hub);
    const auto clients_sorted = sorted_nonzero(clients);
    if (exact) {
      EXPECT_EQ(hub_sorted, clients_sorted) << when << ": the hub counts what each may send";
    } else {
      ASSERT_EQ(hub_sorted.size(), clients_sorted.size()) << when;
      for (std::size_t i = 0; i < hub_sorted.size(); ++i) {
        EXPECT_GE(hub_sorted[i], clients_sorted[i]) << when << ": the hub counts what it may take";
      }
    }
    for (const auto& address : strangers) {
      const auto it = counts.addresses.find(address);
      ASSERT_NE(it, counts.addresses.end()) << when << " " << address;
      EXPECT_LE(it->second, bounds.address) << when << " " << address;
    }
    EXPECT_FALSE(counts.addresses.contains("127.0.0.7")) << "a device's streams count as its own";
    EXPECT_LE(counts.tokenless, bounds.tokenless) << when;
    ASSERT_TRUE(counts.devices.contains("register-1")) << when;
    EXPECT_LE(counts.devices.at("register-1"), bounds.device + device_past_bound) << when;
    EXPECT_EQ(counts.all, sum) << when;
    EXPECT_EQ(counts.all, counts.tokenless + counts.devices.at("register-1")) << when;
  };
  settle();
  check_counts("before any DATA", 0, true);
  // Two connections' windows are more than one address may hold: some of its streams were
  // refused unprocessed.
  std::size_t refused = 0;
  for (const auto& u : all) {
    for (const auto id : u.ids) refused += u.client->reply(id).reset_code == NGHTTP2_REFUSED_STREAM;
  }
  EXPECT_GT(refused, 0U);

  for (auto& u : all) {
    for (const auto id : u.ids) u.client->release(id);
  }
  settle();
  // The oldest stream of each of the device's connections may always reach its own limit, as
  // an HTTP/1.1 connection holds one body; a stranger's never passes its bounds.
  check_counts("with all the windows sent", 3 * kDeclared, false);
  std::size_t uploaded = 0;
  for (const auto& u : all) {
    for (const auto id : u.ids) uploaded += u.client->uploaded(id);
  }
  EXPECT_GT(uploaded, 0U) << "the bodies were taken, within the bounds";
}

// A raw client that reads the frames the hub sends as they come: floods that an HTTP/2 session
// of its own would not take part in.
class RawH2 {
 public:
  // A small receive buffer makes a client that does not read its answers stall the hub's writes
  // at once.
  // A large send buffer lets a client push a flood far past what the hub has read.
  explicit RawH2(std::uint16_t port, int receive_buffer = 0, int send_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    if (send_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawH2() { ::close(fd_); }
  RawH2(const RawH2&) = delete;
  RawH2& operator=(const RawH2&) = delete;
  bool connected() const { return connected_; }

  // Sends what the hub takes of `bytes` until it stops taking them for half a second.
  std::size_t send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      // A loaded machine may keep the hub from reading a while.
      if (::poll(&p, 1, 5000) <= 0) break;
      const auto n =
          ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }

  // Reads frames until a GOAWAY, the hub's close or 10 s without a byte: the GOAWAY's code.
  std::optional<std::uint32_t> goaway_code() {
    std::string in;
    for (;;) {
      while (in.size() >= 9) {
        const std::size_t length = (std::size_t(std::uint8_t(in[0])) << 16) |
                                   (std::size_t(std::uint8_t(in[1])) << 8) | std::uint8_t(in[2]);
        if (in.size() < 9 + length) break;
        if (in[3] == 0x7 && length >= 8) {
          std::uint32_t code = 0;
          for (int i = 0; i < 4; ++i) code = (code << 8) | std::uint8_t(in[13 + i]);
          return code;
        }
        in.erase(0, 9 + length);
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
      char chunk[16384];
      const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      in.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  const std::string& payload = {}) {
  std::string out{
      static_cast<char>(payload.size() >> 16), static_cast<char>((payload.size() >> 8) & 0xff),
      static_cast<char>(payload.size() & 0xff), static_cast<char>(type), static_cast<char>(flags)};
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((stream >> shift) & 0xff);
  return out + payload;
}

// GET / on hub.test, in HPACK's static table and one literal.
const std::string kRequestBlock = std::string("\x82\x86\x84\x01\x08", 5) + "hub.test";

// Floods of frames that cost the client nothing end their connection with GOAWAY
// ENHANCE_YOUR_CALM (11), and the hub goes on serving others.
TEST_F(Http2ServerTest, FloodsEndTheirConnectionWithEnhanceYourCalm) {
  listener->serve_plain([](Request& r) { return Response::text(200, "ok " + r.path); });
  const std::string start = std::string(h2::kPreface) + frame(0x4, 0, 0);
  struct Flood {
    const char* what;
    std::string bytes;
    int receive_buffer;  // a client that does not read its answers
  };
  std::string resets, settings, continuations;
  for (std::uint32_t id = 1; id < 2 * 2000; id += 2) {
    resets += frame(0x1, 0x5, id, kRequestBlock) + frame(0x3, 0, id, std::string("\0\0\0\x08", 4));
  }
  for (int i = 0; i < 100000; ++i) settings += frame(0x4, 0, 0);
  continuations = frame(0x1, 0x1, 1, kRequestBlock);
  for (int i = 0; i < 100; ++i) continuations += frame(0x9, 0, 1, std::string("\0\x01x\x01y", 5));
  const std::vector<Flood> floods{
      {"streams opened and reset at once", resets, 0},
      {"SETTINGS frames whose acknowledgements are not read", settings, 4096},
      {"a header block that never ends", continuations, 0},
  };
  for (const auto& f : floods) {
    RawH2 client(listener->port(), f.receive_buffer);
    ASSERT_TRUE(client.connected());
    client.send(start + f.bytes);
    EXPECT_EQ(client.goaway_code(), std::optional<std::uint32_t>(NGHTTP2_ENHANCE_YOUR_CALM))
        << f.what;
  }
  H2Client good(listener->port());
  const auto id = good.submit("GET", "/after");
  ASSERT_TRUE(good.finish(id));
  EXPECT_EQ(good.reply(id).body, "ok /after");
}

// A client that pushes a whole PING flood before it reads anything, megabytes past what the hub
// read when it gave up, still gets its GOAWAY: the hub drops what comes meanwhile instead of
// closing with it unread, which would reset the connection and lose the GOAWAY.
TEST_F(Http2ServerTest, AFloodsGoawayReachesAClientThatReadsOnlyAfterItsFlood) {
  listener->serve_plain([](Request& r) { return Response::text(200, "ok " + r.path); });
  std::string pings = std::string(h2::kPreface) + frame(0x4, 0, 0);
  while (pings.size() < 12 * 1024 * 1024) pings += frame(0x6, 0, 0, std::string(8, 'p'));
  for (int round = 0; round < 3; ++round) {
    RawH2 client(listener->port(), 4096, 8 * 1024 * 1024);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.send(pings), pings.size()) << "round " << round;
    EXPECT_EQ(client.goaway_code(), std::optional<std::uint32_t>(NGHTTP2_ENHANCE_YOUR_CALM))
        << "round " << round;
  }
}

}  // namespace
}  // namespace kelpo::hub

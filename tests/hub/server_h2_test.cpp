#include "hub/net/server_h2.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "hub/h2_test_client.hpp"
#include "hub/listener_fixture.hpp"
#include "hub/net/server.hpp"
#include "hub/net/websocket_host.hpp"

namespace kelpo::hub {
namespace {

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
                                   bool) override {
    co_return;
  }
  boost::asio::awaitable<void> run(boost::beast::ssl_stream<boost::beast::tcp_stream>&,
                                   boost::beast::flat_buffer&, Head, bool) override {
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

}  // namespace
}  // namespace kelpo::hub

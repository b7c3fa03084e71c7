#include "hub/net/server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/fault.hpp"
#include "hub/listener_fixture.hpp"
#include "hub/log_capture.hpp"
#include "hub/loopback_socket.hpp"

namespace kelpo::hub {
namespace {

using testing::connect_loopback;
using testing::LogCapture;

// A blocking loopback client speaking raw HTTP/1.1.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    const auto socket = connect_loopback(port);
    fd_ = socket.fd;
    connected_ = socket.connected;
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  void send(const std::string& text) { send_all(text); }
  // How much of `text` went out before the connection failed (all of it when it did not).
  std::size_t send_all(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const auto n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }
  // Reads until `needle` has arrived (or the peer closes); returns everything read so far.
  std::string read_until(const std::string& needle) {
    while (buffer_.find(needle) == std::string::npos) {
      if (!read_some()) break;
    }
    return buffer_;
  }
  // Reads until the peer closes; true when it did.
  bool read_to_close() {
    while (true) {
      char chunk[4096];
      const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0) return true;
      if (n < 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  const std::string& received() const { return buffer_; }

 private:
  bool read_some() {
    char chunk[4096];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

class ServerTest : public testing::ListenerTest {};

TEST_F(ServerTest, AnswersRequestsInOrderOnOneConnection) {
  std::mutex m;
  std::vector<std::string> seen;
  listener->serve_plain([&](Request& r) {
    std::lock_guard lock(m);
    seen.push_back(r.method_name + " " + r.path + " ?" + r.query + " [" + r.body + "] " +
                   std::string(r.headers.find("x-test").value_or("")) +
                   (r.from_network || r.peer ? " network" : " local"));
    return Response::text(200, "answer " + std::to_string(seen.size()));
  });
  EXPECT_EQ(listener->address(), "127.0.0.1:" + std::to_string(listener->port()));

  Client c(listener->port());
  ASSERT_TRUE(c.connected());
  c.send(
      "GET /a?x=1 HTTP/1.1\r\nHost: h\r\nX-Test: one\r\n\r\n"
      "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello");
  c.read_until("answer 2");
  EXPECT_NE(c.received().find("answer 1"), std::string::npos);
  EXPECT_NE(c.received().find("answer 2"), std::string::npos);
  std::lock_guard lock(m);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"GET /a ?x=1 [] one local", "POST /b ? [hello]  local"}));
}

TEST_F(ServerTest, HeadAnswersCarryTheLengthButNoBody) {
  listener->serve_plain([](Request&) { return Response::text(200, "twelve bytes"); });
  Client c(listener->port());
  c.send("HEAD /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(c.read_to_close());
  EXPECT_NE(c.received().find("Content-Length: 12\r\n"), std::string::npos) << c.received();
  EXPECT_TRUE(c.received().ends_with("\r\n\r\n")) << c.received();
}

TEST_F(ServerTest, ABodyAboveTheLimitIsNotReadAndTheConnectionCloses) {
  std::atomic<int> flagged{0};
  listener->serve_plain([&](Request& r) {
    if (r.body_too_large && r.body.empty()) ++flagged;
    return Response::text(413, "too large");
  });
  char chunk_size[32];
  std::snprintf(chunk_size, sizeof chunk_size, "%zx", kMaxRequestBody + 1);
  const std::vector<std::string> heads = {
      "PUT /p HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(kMaxRequestBody + 1) +
          "\r\n\r\n",
      "PUT /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunk_size) +
          "\r\n",
  };
  for (const auto& head : heads) {
    Client c(listener->port());
    c.send(head);
    ASSERT_TRUE(c.read_to_close());
    EXPECT_TRUE(c.received().starts_with("HTTP/1.1 413")) << c.received();
    EXPECT_NE(c.received().find("Connection: close"), std::string::npos);
  }
  EXPECT_EQ(flagged, 2);
}

// Refuses the path /locked on its head with 401; admits any other with a body of up to 1,000
// bytes, and answers with what it was given.
Dispatch gated_dispatch(std::atomic<int>& answered) {
  return Dispatch(
      [](Request& r) {
        if (r.path == "/locked")
          return Admission{.answer = Response::text(401, "who are you"), .body_limit = 0};
        return Admission{.answer = std::nullopt, .body_limit = 1000};
      },
      [&answered](Request& r) {
        ++answered;
        if (r.body_too_large) return Response::text(413, "too large");
        return Response::text(200, "read " + std::to_string(r.body.size()));
      });
}

TEST_F(ServerTest, AHeadRefusedOnItsOwnGetsNoGoAheadAndItsBodyIsNeverRead) {
  std::atomic<int> answered{0};
  listener->serve_plain(gated_dispatch(answered));
  for (const auto* framing :
       {"Content-Length: 14000000\r\n", "Content-Length: 14000000\r\nExpect: 100-continue\r\n",
        "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n"}) {
    Client c(listener->port());
    c.send(std::string("POST /locked HTTP/1.1\r\nHost: h\r\n") + framing + "\r\n");
    // The client never sends the body: the hub answers and closes on the head alone.
    ASSERT_TRUE(c.read_to_close()) << framing;
    EXPECT_TRUE(c.received().starts_with("HTTP/1.1 401")) << c.received();
    EXPECT_EQ(c.received().find("100 Continue"), std::string::npos) << c.received();
    EXPECT_NE(c.received().find("Connection: close"), std::string::npos) << c.received();
  }
  // Without a body the connection stays usable.
  Client c(listener->port());
  c.send(
      "GET /locked HTTP/1.1\r\nHost: h\r\n\r\n"
      "GET /open HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(c.read_to_close());
  EXPECT_TRUE(c.received().starts_with("HTTP/1.1 401")) << c.received();
  EXPECT_NE(c.received().find("read 0"), std::string::npos) << c.received();
  EXPECT_EQ(answered, 1) << "only /open reached an answer";
}

TEST_F(ServerTest, AnAdmittedBodyIsReadUpToTheLimitItWasAdmittedWith) {
  std::atomic<int> answered{0};
  listener->serve_plain(gated_dispatch(answered));
  const std::string at_limit(1000, 'x');
  const std::string past_limit(1001, 'x');
  const struct {
    const char* what;
    std::string request;
    std::string status_line;
    std::string body;
    bool closes;
  } cases[] = {
      {"a declared length at the limit",
       "POST /open HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\n" + at_limit, "HTTP/1.1 200",
       "read 1000", false},
      // No go-ahead for a length that is refused anyway.
      {"a declared length past the limit",
       "POST /open HTTP/1.1\r\nHost: h\r\nContent-Length: 1001\r\nExpect: 100-continue\r\n\r\n",
       "HTTP/1.1 413", "too large", true},
      {"chunks past the limit",
       "POST /open HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + past_limit +
           "\r\n0\r\n\r\n",
       "HTTP/1.1 413", "too large", true},
  };
  for (const auto& c : cases) {
    Client client(listener->port());
    client.send(c.request);
    client.read_until(c.body);
    EXPECT_TRUE(client.received().starts_with(c.status_line))
        << c.what << ": " << client.received();
    EXPECT_NE(client.received().find(c.body), std::string::npos) << c.what;
    EXPECT_EQ(client.received().find("100 Continue"), std::string::npos) << c.what;
    EXPECT_EQ(client.received().find("Connection: close") != std::string::npos, c.closes) << c.what;
  }
}

// Early answers as the router gives them: 401 and 404 on the head, 405 and 413 after it, for a
// body past the 1 MiB the head is admitted with.
Dispatch early_answers() {
  return Dispatch(
      [](Request& r) {
        if (r.path == "/locked")
          return Admission{.answer = Response::text(401, "who are you"), .body_limit = 0};
        if (r.path == "/nowhere")
          return Admission{.answer = Response::text(404, "no such path"), .body_limit = 0};
        return Admission{.answer = std::nullopt, .body_limit = 1024 * 1024};
      },
      [](Request& r) {
        if (r.path == "/read-only") return Response::text(405, "not here");
        if (r.body_too_large) return Response::text(413, "too large");
        return Response::text(200, "taken");
      });
}

// What one upload that writes its whole body before it reads got: empty when its answer came
// whole and the connection closed cleanly, else what went wrong.
std::string upload_fault(std::uint16_t port, const std::string& path, const std::string& body,
                         const std::string& status_line) {
  Client c(port);
  if (!c.connected()) return "no connection";
  const std::string head =
      "POST " + path + " HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n";
  if (c.send_all(head + body) != head.size() + body.size()) return "the body was cut off";
  if (!c.read_to_close()) return "reset after [" + c.received().substr(0, 40) + "]";
  if (!c.received().starts_with(status_line)) return "answered [" + c.received() + "]";
  return {};
}

// A client that writes its whole upload before it reads gets every early answer whole, however
// large the body it goes on sending: the hub stops sending and drops what it does not take,
// instead of closing under it (which resets the connection, the answer lost with it).
TEST_F(ServerTest, EveryEarlyAnswerReachesAClientStillSendingItsBody) {
  listener->serve_plain(early_answers());
  const struct {
    const char* path;
    const char* status_line;
  } answers[] = {{"/upload", "HTTP/1.1 413"},
                 {"/read-only", "HTTP/1.1 405"},
                 {"/locked", "HTTP/1.1 401"},
                 {"/nowhere", "HTTP/1.1 404"}};
  const std::string bodies[] = {std::string(1024 * 1024 + 100, 'x'),
                                std::string(15 * 1024 * 1024, 'x')};
  constexpr int kAtOnce = 4;
  constexpr int kRounds = 4;
  for (const auto& answer : answers) {
    for (const auto& body : bodies) {
      int faults = 0;
      std::string first_fault;
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::future<std::string>> uploads;
        for (int i = 0; i < kAtOnce; ++i) {
          uploads.push_back(std::async(std::launch::async, [&] {
            return upload_fault(listener->port(), answer.path, body, answer.status_line);
          }));
        }
        for (auto& upload : uploads) {
          const auto fault = upload.get();
          if (fault.empty()) continue;
          ++faults;
          if (first_fault.empty()) first_fault = fault;
        }
      }
      EXPECT_EQ(faults, 0) << answer.path << " with " << body.size() << " bytes, " << faults
                           << " of " << kAtOnce * kRounds
                           << " uploads failed, the first: " << first_fault;
    }
  }
}

TEST_F(ServerTest, ExpectContinueGetsAGoAhead) {
  listener->serve_plain([](Request& r) { return Response::text(200, "got " + r.body); });
  Client c(listener->port());
  c.send("POST /u HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  c.read_until("100 Continue\r\n\r\n");
  c.send("abc");
  c.read_until("got abc");
  EXPECT_NE(c.received().find("got abc"), std::string::npos) << c.received();
}

TEST_F(ServerTest, AThrowingDispatchStillAnswers) {
  listener->serve_plain([](Request&) -> Response { throw std::runtime_error("boom"); });
  Client c(listener->port());
  c.send("GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(c.read_to_close());
  EXPECT_TRUE(c.received().starts_with("HTTP/1.1 500")) << c.received();
  EXPECT_NE(c.received().find("internal_error"), std::string::npos);
}

TEST_F(ServerTest, AThrowingHandlerEndsOnlyItsRequestWithA500LoggedOnce) {
  listener->serve_plain([](Request& r) -> Response {
    if (r.path == "/runtime-error") throw std::runtime_error("boom one");
    if (r.path == "/fault") core::fault("money amount out of range");
    if (r.path == "/not-an-exception") throw 42;
    if (r.path == "/huge-header") {
      // Beast cannot carry a field this long: the answer fails after the handler returned.
      auto res = Response::text(200, "never sent");
      res.headers.add("x-huge", std::string(70000, 'h'));
      return res;
    }
    return Response::text(200, "still serving " + r.path);
  });
  const struct {
    std::string path;
    std::string logged;
  } cases[] = {
      {"/runtime-error", "handler failed: boom one"},
      {"/fault", "handler failed: money amount out of range"},
      {"/not-an-exception", "handler failed: unknown exception"},
      {"/huge-header", "answer failed: field value too large"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Client client(listener->port());
    // The failing request and a second one on the same kept-alive connection.
    client.send("GET " + c.path + " HTTP/1.1\r\nHost: h\r\n\r\n" +
                "GET /next HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(client.read_to_close()) << c.path;
    EXPECT_TRUE(client.received().starts_with("HTTP/1.1 500")) << client.received();
    EXPECT_NE(client.received().find("internal_error"), std::string::npos) << c.path;
    EXPECT_NE(client.received().find("still serving /next"), std::string::npos) << c.path;
    EXPECT_EQ(log.count(c.logged), 1) << c.path;
    EXPECT_EQ(log.count("failed"), 1) << c.path;
  }
}

// A request the parser refuses is answered where an answer can still be written, ends its
// connection, and leaves every other connection serving. The head and a chunked body's trailer
// share one 64 KiB limit.
TEST_F(ServerTest, ARequestTheParserRefusesIsAnsweredAndTheServerGoesOn) {
  std::atomic<int> dispatched{0};
  listener->serve_plain([&](Request& r) {
    ++dispatched;
    return Response::text(200, "read [" + r.body + "]");
  });
  const std::string chunked = "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n";
  const auto trailer_field = [](int i, std::size_t size) {
    return "X-T" + std::to_string(i) + ": " + std::string(size, 'a') + "\r\n";
  };
  std::string many_small_fields;  // 40 fields of 2,000 bytes: none large, 80 KB together
  for (int i = 0; i < 40; ++i) many_small_fields += trailer_field(i, 2000);
  // A fault in the head is not HTTP/1.1; one in a body whose head was sound is a body that could
  // not be buffered, answered as the JSON body reader answers it.
  const std::string not_http =
      R"({"error":{"code":"bad_request","message":"The request is not valid HTTP/1.1"}})";
  const std::string unbuffered =
      R"({"error":{"code":"invalid_json","message":"Failed to buffer the request body: )";
  const std::string too_large =
      R"({"error":{"code":"headers_too_large","message":"The request's header fields are too large"}})";
  const struct {
    const char* what;
    std::string request;
    int status;
    std::string body_start;
  } cases[] = {
      {"no request line", "GARBAGE\r\n\r\n", 400, not_http},
      {"an unknown version", "GET / HTTP/9.x\r\nHost: h\r\n\r\n", 400, not_http},
      {"a field line without a colon", "GET / HTTP/1.1\r\nHost h\r\n\r\n", 400, not_http},
      {"a chunk size that is no number", chunked + "\r\nzz\r\nabc\r\n0\r\n\r\n", 400, unbuffered},
      {"a head above 64 KiB",
       "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(66 * 1024, 'a') + "\r\n\r\n", 431,
       too_large},
      {"a trailer field of 65,536 bytes", chunked + "\r\n0\r\n" + trailer_field(0, 65536) + "\r\n",
       431, too_large},
      {"small trailer fields above 64 KiB together",
       chunked + "\r\n3\r\nabc\r\n0\r\n" + many_small_fields + "\r\n", 431, too_large},
      {"a 40 KB head and a 30 KB trailer",
       chunked + "X-Head: " + std::string(40000, 'h') + "\r\n\r\n0\r\n" + trailer_field(0, 30000) +
           "\r\n",
       431, too_large},
  };
  for (const auto& c : cases) {
    Client client(listener->port());
    client.send(c.request);
    ASSERT_TRUE(client.read_to_close()) << c.what;
    EXPECT_TRUE(client.received().starts_with("HTTP/1.1 " + std::to_string(c.status)))
        << c.what << ": " << client.received().substr(0, 80);
    EXPECT_NE(client.received().find("Connection: close"), std::string::npos) << c.what;
    const auto body_at = client.received().find("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos) << c.what;
    EXPECT_TRUE(client.received().substr(body_at + 4).starts_with(c.body_start))
        << c.what << ": " << client.received().substr(body_at + 4);
  }
  EXPECT_EQ(dispatched, 0) << "no refused request reaches a handler";

  // A trailer within what the head left is read and dropped; the body arrives whole.
  Client within(listener->port());
  within.send(chunked + "Connection: close\r\n\r\n3\r\nabc\r\n0\r\n" + trailer_field(0, 20000) +
              "\r\n");
  ASSERT_TRUE(within.read_to_close());
  EXPECT_TRUE(within.received().starts_with("HTTP/1.1 200")) << within.received();
  EXPECT_NE(within.received().find("read [abc]"), std::string::npos);
}

TEST_F(ServerTest, StopClosesIdleConnectionsAndFinishesRunningRequests) {
  testing::SlowPathGate gate;
  gate.serve_on(*listener);

  Client idle(listener->port());
  idle.send("GET /fast HTTP/1.1\r\nHost: h\r\n\r\n");
  idle.read_until("done /fast");

  Client busy(listener->port());
  busy.send("GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
  gate.entered.get_future().wait();

  auto stopped = std::async(std::launch::async, [&] { listener->stop_and_wait(); });
  EXPECT_TRUE(idle.read_to_close()) << "an idle keep-alive connection is closed";
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the stop waits for the running request";
  gate.release.set_value();
  ASSERT_TRUE(busy.read_to_close());
  EXPECT_NE(busy.received().find("done /slow"), std::string::npos);
  EXPECT_NE(busy.received().find("Connection: close"), std::string::npos);
  stopped.get();

  Client late(listener->port());
  EXPECT_FALSE(late.connected()) << "no longer accepting";
}

// The fixture's runtime has two I/O threads and four handler threads. A request runs on its I/O
// thread while the one spare place is free and on the pool beyond it; however many handlers
// block, the other I/O thread still reads, refuses and answers on every socket, and requests
// past every blocked thread wait their turn instead of being lost.
TEST_F(ServerTest, BlockedHandlersNeverHoldEveryIoThread) {
  std::mutex m;
  std::condition_variable changed;
  int blocked = 0;
  bool release = false;
  listener->serve_plain([&](Request& r) {
    if (r.path == "/block") {
      std::unique_lock lock(m);
      ++blocked;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    return Response::text(200, "done " + r.path);
  });
  // A deadlock guard, not a measurement: each step takes milliseconds.
  const auto reach = [&](int count) {
    std::unique_lock lock(m);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return blocked == count; });
  };

  const auto open_gate = [&] {
    {
      std::lock_guard lock(m);
      release = true;
    }
    changed.notify_all();
  };
  // A failed step must not leave handlers blocked: the listener's stop waits for them.
  struct OpenAtEnd {
    std::function<void()> open;
    ~OpenAtEnd() { open(); }
  } const open_at_end{open_gate};

  std::vector<std::unique_ptr<Client>> held;
  const auto block_one = [&] {
    held.push_back(std::make_unique<Client>(listener->port()));
    held.back()->send("GET /block HTTP/1.1\r\nHost: h\r\n\r\n");
  };
  block_one();
  ASSERT_TRUE(reach(1));
  Client beside(listener->port());
  beside.send("GET /fast HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(beside.read_until("done /fast").find("done /fast"), std::string::npos)
      << "with the spare place held, a request is answered from the pool";

  for (int count = 2; count <= 5; ++count) {
    block_one();
    ASSERT_TRUE(reach(count)) << "blocked request " << count << " reached its handler";
  }
  Client waiting(listener->port());
  waiting.send("GET /late HTTP/1.1\r\nHost: h\r\n\r\n");
  Client refused(listener->port());
  refused.send("GARBAGE\r\n\r\n");
  ASSERT_TRUE(refused.read_to_close()) << "an I/O thread still serves sockets";
  EXPECT_TRUE(refused.received().starts_with("HTTP/1.1 400")) << refused.received();

  open_gate();
  for (auto& client : held) {
    EXPECT_NE(client->read_until("done /block").find("done /block"), std::string::npos);
  }
  EXPECT_NE(waiting.read_until("done /late").find("done /late"), std::string::npos);
}

TEST(ServerRuntimeBind, ATakenPortFailsWithItsReason) {
  ServerRuntime runtime(1, 1);
  auto first = runtime.bind("127.0.0.1", 0);
  ASSERT_TRUE(first);
  auto second = runtime.bind("127.0.0.1", (*first)->port());
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("cannot bind 127.0.0.1:"), std::string::npos) << second.error();
}

}  // namespace
}  // namespace kelpo::hub

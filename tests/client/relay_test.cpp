#include "client/relay.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/beast/core/tcp_stream.hpp>

#include "client/relay_rules.hpp"
#include "client/test_hub.hpp"

namespace kelpo::client::relay {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using testing::answer;
using testing::TestHub;
using testing::TestIdentity;

const std::string kDevice = "device-token-0123";

// One request to the relay over a fresh loopback connection; the answer.
http::response<http::string_body> call(const LocalEndpoint& relay,
                                       http::request<http::string_body> req) {
  asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.connect(relay.local_address());
  req.version(11);
  if (req.count(http::field::host) == 0) req.set(http::field::host, "127.0.0.1");
  req.prepare_payload();
  http::write(stream, req);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  boost::system::error_code ec;
  http::read(stream, buffer, res, ec);
  return res;
}

http::request<http::string_body> get(std::string target, std::optional<std::string> auth = {},
                                     http::verb verb = http::verb::get) {
  http::request<http::string_body> req{verb, target, 11};
  if (auth) req.set(http::field::authorization, *auth);
  return req;
}

// A relay in front of a test hub that echoes nothing but records what reached it.
struct Fixture {
  TestIdentity identity = TestIdentity::make();
  TestHub hub;
  std::atomic<int> browses{0};
  std::optional<tcp::endpoint> found;
  std::unique_ptr<LocalEndpoint> relay;

  explicit Fixture(TestHub::Respond respond = {}, std::optional<tcp::endpoint> start_at = {},
                   std::string pin = {})
      : hub(identity, TestHub::Options{false, false, respond ? respond : [](const auto&) {
                                         return answer(200, R"({"ok":true})");
                                       }}) {
    LocalEndpoint::Settings s;
    s.hub_id = "hub-1";
    s.fingerprint = pin.empty() ? testing::sha256_of(identity.cert_der) : pin;
    s.device_token = kDevice;
    s.address = start_at.value_or(hub.endpoint());
    s.browse = [this](const std::string& id) -> std::optional<tcp::endpoint> {
      ++browses;
      return id == "hub-1" ? found : std::nullopt;
    };
    relay = std::move(*LocalEndpoint::start(std::move(s)));
  }
  std::string bearer() const { return "Bearer " + relay->token(); }
};

tcp::endpoint closed_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  auto at = a.local_endpoint();
  a.close();
  return at;
}

TEST(Relay, TheLocalTokenIsA64CharacterHexSecretAndTheUrlIsLoopback) {
  Fixture f;
  EXPECT_EQ(f.relay->token().size(), 64u);
  EXPECT_EQ(f.relay->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(f.relay->url(),
            "http://127.0.0.1:" + std::to_string(f.relay->local_address().port()) + "/api/v1");
}

TEST(Relay, ExemptRequestsPassWithoutTheLocalToken) {
  Fixture f;
  auto preflight = call(*f.relay, get("/api/v1/orders", std::nullopt, http::verb::options));
  EXPECT_EQ(preflight.result_int(), 200u);
  auto health = call(*f.relay, get("/api/v1/health?probe=1"));
  EXPECT_EQ(health.result_int(), 200u);
  const auto seen = f.hub.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method(), http::verb::options);
  EXPECT_EQ(seen[0][http::field::host], "kelpo-hub");
  EXPECT_EQ(seen[0].count(http::field::authorization), 0u);
  EXPECT_EQ(seen[1].target(), "/api/v1/health?probe=1");
  EXPECT_EQ(seen[1][http::field::authorization], "Bearer " + kDevice);
}

TEST(Relay, AProtectedRouteNeedsTheLocalTokenWhichBecomesTheDeviceToken) {
  Fixture f;
  const auto ok = call(*f.relay, get("/api/v1/orders?status=open", f.bearer()));
  EXPECT_EQ(ok.result_int(), 200u);
  EXPECT_EQ(ok.body(), R"({"ok":true})");
  // (A token followed by a space cannot be told apart here: HTTP drops white space at the end
  // of a header value before the relay sees it. The rules test covers the comparison itself.)
  for (const std::string wrong : {std::string("bearer ") + f.relay->token(),
                                  f.bearer().substr(0, f.bearer().size() - 1), std::string()}) {
    auto req = get("/api/v1/orders");
    if (!wrong.empty()) req.set(http::field::authorization, wrong);
    const auto refused = call(*f.relay, req);
    EXPECT_EQ(refused.result_int(), 401u) << wrong;
    EXPECT_EQ(refused.body(),
              R"({"error":{"code":"unauthorized","message":"Missing or invalid device token"}})");
    EXPECT_EQ(refused[http::field::access_control_allow_origin], "*");
    EXPECT_EQ(refused[http::field::content_type], "application/json");
  }
  for (const char* path : {"/api/v1/health/", "/api/v1/openapi.yaml", "/api/v1/ws"}) {
    EXPECT_EQ(call(*f.relay, get(path)).result_int(), 401u) << path;
  }
  const auto seen = f.hub.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0][http::field::authorization], "Bearer " + kDevice);
  EXPECT_EQ(seen[0][http::field::host], "kelpo-hub");
}

TEST(Relay, BodiesUpToThePhotoLimitPassAndLargerOnesAre413) {
  Fixture f;
  auto post = get("/api/v1/menu/products/p1/photo", f.bearer(), http::verb::post);
  post.body() = std::string(1 << 20, 'x');
  EXPECT_EQ(call(*f.relay, post).result_int(), 200u);
  ASSERT_EQ(f.hub.requests().size(), 1u);
  EXPECT_EQ(f.hub.requests()[0].body().size(), std::size_t{1} << 20);

  // Declared larger than 15 MiB: refused before a byte of the body is read.
  asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.connect(f.relay->local_address());
  const std::string head = "POST /api/v1/x HTTP/1.1\r\nHost: a\r\nAuthorization: " + f.bearer() +
                           "\r\nContent-Length: 15728641\r\n\r\n";
  asio::write(stream, asio::buffer(head));
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  EXPECT_EQ(res.result_int(), 413u);
  EXPECT_EQ(f.hub.requests().size(), 1u);
}

TEST(Relay, AChunkedBodyOverTheLimitIs413) {
  Fixture f;
  asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.connect(f.relay->local_address());
  const std::string head = "POST /api/v1/x HTTP/1.1\r\nHost: a\r\nAuthorization: " + f.bearer() +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n";
  asio::write(stream, asio::buffer(head));
  // 16 chunks of 1 MiB: one byte over 15,728,640 is reached on the sixteenth.
  const std::string chunk = "100000\r\n" + std::string(0x100000, 'y') + "\r\n";
  boost::system::error_code ec;
  for (int i = 0; i < 16 && !ec; ++i) asio::write(stream, asio::buffer(chunk), ec);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res, ec);
  EXPECT_EQ(res.result_int(), 413u);
  EXPECT_TRUE(f.hub.requests().empty());
}

TEST(Relay, TheHubsOwnErrorsPassThroughUnchanged) {
  Fixture f([](const auto&) {
    return answer(409, R"({"error":{"code":"order_not_open","message":"No.","details":{"a":1}}})");
  });
  const auto res = call(*f.relay, get("/api/v1/orders/1/send", f.bearer(), http::verb::post));
  EXPECT_EQ(res.result_int(), 409u);
  EXPECT_EQ(res.body(), R"({"error":{"code":"order_not_open","message":"No.","details":{"a":1}}})");
}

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
  Fixture f({}, closed_port());
  const auto res = call(*f.relay, get("/api/v1/orders", f.bearer()));
  EXPECT_EQ(res.result_int(), 503u);
  EXPECT_EQ(res.body(),
            "{\"error\":{\"code\":\"hub_unreachable\",\"message\":\"Can't reach the "
            "main POS. Retrying\xE2\x80\xA6\"}}");
  EXPECT_EQ(res[http::field::access_control_allow_origin], "*");
  EXPECT_EQ(f.browses, 1);
}

TEST(Relay, AHubFoundAtANewAddressIsUsedFromThenOn) {
  const auto old_address = closed_port();
  Fixture f({}, old_address);
  f.found = f.hub.endpoint();
  EXPECT_EQ(call(*f.relay, get("/api/v1/orders", f.bearer())).result_int(), 200u);
  EXPECT_EQ(f.relay->current_address(), f.hub.endpoint());
  EXPECT_EQ(call(*f.relay, get("/api/v1/orders", f.bearer())).result_int(), 200u);
  EXPECT_EQ(f.browses, 1);
  EXPECT_EQ(f.hub.requests().size(), 2u);
}

}  // namespace
}  // namespace kelpo::client::relay

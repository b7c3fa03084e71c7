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

}  // namespace
}  // namespace kelpo::client::relay

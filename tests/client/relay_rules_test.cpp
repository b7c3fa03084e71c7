#include "client/relay_rules.hpp"

#include <gtest/gtest.h>

namespace kelpo::client::relay {
namespace {

const std::string kLocal(64, 'a');

TEST(RelayRules, TheAuthorizationHeaderMustBeBearerAndTheLocalTokenExactly) {
  struct Case {
    std::string header;
    bool ok;
  };
  const Case cases[] = {
      {"Bearer " + kLocal, true},
      {"bearer " + kLocal, false},
      {"Bearer  " + kLocal, false},
      {"Bearer " + kLocal + " ", false},
      {"Bearer " + kLocal.substr(1), false},
      {"Bearer " + kLocal.substr(0, 63) + "b", false},
      {"Bearer " + std::string(64, 'b'), false},
      {"Bearer ", false},
      {"", false},
      {"Bearer\t" + kLocal, false},
      {"Bearer " + kLocal + "\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(authorization_matches(c.header, kLocal), c.ok) << c.header;
}

TEST(RelayRules, OptionsHealthAndTheDocumentNeedNoToken) {
  struct Case {
    const char* method;
    const char* target;
    bool exempt;
  };
  const Case cases[] = {
      {"OPTIONS", "/api/v1/orders", true}, {"GET", "/api/v1/health", true},
      {"GET", "/api/v1/health?x=1", true}, {"GET", "/api/v1/openapi.json", true},
      {"GET", "/api/v1/health/", false},   {"GET", "/api/v1/openapi.yaml", false},
      {"GET", "/api/v1/orders", false},    {"options", "/api/v1/orders", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exempt_from_token(c.method, path_of(c.target)), c.exempt) << c.method << c.target;
  }
}

TEST(RelayRules, RoutesThatWaitForPrintersAreKnownByMethodAndPath) {
  struct Case {
    const char* method;
    const char* path;
    bool prints;
  };
  const Case cases[] = {
      {"POST", "/api/v1/orders/0193a1/send", true},
      {"POST", "/api/v1/orders/0193a1/payments", true},
      {"POST", "/api/v1/payments/p-1/refunds", true},
      {"POST", "/api/v1/shifts/s-1/report/print", true},
      {"POST", "/api/v1/drawer/open", true},
      {"POST", "/api/v1/service-requests", true},
      {"GET", "/api/v1/printers/status", true},
      {"GET", "/api/v1/orders/0193a1/payments", false},  // a read prints nothing
      {"POST", "/api/v1/orders//send", false},           // an id is never empty
      {"POST", "/api/v1/orders/a/b/send", false},        // one segment, not two
      {"POST", "/api/v1/orders/0193a1/send/", false},
      {"POST", "/api/v1/orders", false},
      {"POST", "/api/v1/service-requests/r-1/dismiss", false},
      {"GET", "/api/v1/printers/status/x", false},
      {"post", "/api/v1/drawer/open", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_print(c.method, c.path), c.prints) << c.path;
}

TEST(RelayRules, ASocketIsAPathEndingInWsWithAWebsocketUpgrade) {
  struct Case {
    const char* path;
    const char* upgrade;
    bool socket;
  };
  const Case cases[] = {
      {"/api/v1/ws", "websocket", true}, {"/anything/ws", "WebSocket", true},
      {"/ws", "WEBSOCKET", true},        {"/api/v1/ws", "", false},
      {"/api/v1/ws", "h2c", false},      {"/api/v1/wss", "websocket", false},
      {"ws", "websocket", false},        {"/api/v1/ws", "websocket ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_socket_request(c.path, c.upgrade), c.socket) << c.path;
}

TEST(RelayRules, ErrorBodyHasCodeThenMessage) {
  EXPECT_EQ(error_body("unauthorized", "Missing or invalid device token"),
            R"({"error":{"code":"unauthorized","message":"Missing or invalid device token"}})");
  EXPECT_EQ(kUnauthorizedMessage.size(), 38u);
}

TEST(RelayRules, AHelloWithTheLocalTokenIsRewrittenWithTheDeviceToken) {
  using Kind = HelloVerdict::Kind;
  const std::string device = "d3v1c3";
  struct Case {
    std::string text;
    Kind kind;
    std::string rewritten;
  };
  const Case cases[] = {
      {R"({"type":"hello","token":")" + kLocal + R"(","since":12,"topics":["orders","kitchen"]})",
       Kind::accepted,
       R"({"since":12,"token":"d3v1c3","topics":["orders","kitchen"],"type":"hello"})"},
      {R"({"topics":[],"token":")" + kLocal + R"(","type":"hello"})", Kind::accepted,
       R"({"token":"d3v1c3","topics":[],"type":"hello"})"},
      {R"({"type":"hello","token":"d3v1c3"})", Kind::unauthorized, ""},
      {R"({"type":"Hello","token":")" + kLocal + R"("})", Kind::unauthorized, ""},
      {R"({"type":"hello"})", Kind::unauthorized, ""},
      {R"({"type":"hello","token":7})", Kind::unauthorized, ""},
      {R"(["hello"])", Kind::unauthorized, ""},
      {"hello", Kind::not_json, ""},
      {"", Kind::not_json, ""},
  };
  for (const auto& c : cases) {
    const auto verdict = check_hello(c.text, kLocal, device);
    EXPECT_EQ(verdict.kind, c.kind) << c.text;
    EXPECT_EQ(verdict.rewritten, c.rewritten) << c.text;
  }
}

}  // namespace
}  // namespace kelpo::client::relay

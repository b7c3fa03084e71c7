#include "hub/realtime/upgrade.hpp"

#include <gtest/gtest.h>

namespace kelpo::hub::realtime {
namespace {

Request opening() {
  Request r;
  r.method = Method::get;
  r.path = "/api/v1/ws";
  r.headers.add("Connection", "keep-alive, Upgrade");
  r.headers.add("Upgrade", "WebSocket");
  r.headers.add("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
  r.headers.add("Sec-WebSocket-Version", "13");
  return r;
}

TEST(RealtimeUpgrade, AcceptsAStandardOpeningIgnoringCase) {
  EXPECT_EQ(handshake_refusal(opening()), std::nullopt);
}

TEST(RealtimeUpgrade, RefusesInTheOrderOfTheChecksWithPlainText) {
  struct Case {
    const char* what;
    void (*spoil)(Request&);
    std::uint16_t status;
    const char* body;
  };
  const Case cases[] = {
      {"POST", [](Request& r) { r.method = Method::post; }, 405, "Request method must be `GET`"},
      {"no upgrade token", [](Request& r) { r.headers.set("Connection", "keep-alive"); }, 400,
       "Connection header did not include 'upgrade'"},
      {"other protocol", [](Request& r) { r.headers.set("Upgrade", "h2c"); }, 400,
       "`Upgrade` header did not include 'websocket'"},
      {"no key",
       [](Request& r) {
         Headers kept;
         for (const auto& [n, v] : r.headers.fields()) {
           if (n != "Sec-WebSocket-Key") kept.add(n, v);
         }
         r.headers = kept;
       },
       400, "`Sec-WebSocket-Key` header missing"},
      {"version 8", [](Request& r) { r.headers.set("Sec-WebSocket-Version", "8"); }, 400,
       "`Sec-WebSocket-Version` header did not include '13'"},
      // The method is checked first even when everything else is missing too.
      {"POST without headers",
       [](Request& r) {
         r.method = Method::post;
         r.headers = Headers();
       },
       405, "Request method must be `GET`"},
  };
  for (const auto& c : cases) {
    Request r = opening();
    c.spoil(r);
    auto refusal = handshake_refusal(r);
    ASSERT_TRUE(refusal) << c.what;
    EXPECT_EQ(refusal->status, c.status) << c.what;
    EXPECT_EQ(refusal->body, c.body) << c.what;
    EXPECT_NE(refusal->headers.find("Content-Type").value_or("").find("text/plain"),
              std::string_view::npos)
        << c.what;
  }
}

TEST(RealtimeUpgrade, OverHttp2NoRequestCanBeTakenOver) {
  struct Case {
    const char* what;
    const char* method;
    const char* version;
    std::uint16_t status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "GET", "13", 405, "Request method must be `CONNECT`"},
      {"POST", "POST", "13", 405, "Request method must be `CONNECT`"},
      {"CONNECT, version 8", "CONNECT", "8", 400,
       "`Sec-WebSocket-Version` header did not include '13'"},
      {"CONNECT", "CONNECT", "13", 426,
       "WebSocket request couldn't be upgraded since no upgrade state was present"},
  };
  for (const auto& c : cases) {
    Request r = opening();
    r.method_name = c.method;
    r.method = method_from_text(c.method);
    r.headers.set("Sec-WebSocket-Version", c.version);
    const auto refusal = handshake_refusal_h2(r);
    EXPECT_EQ(refusal.status, c.status) << c.what;
    EXPECT_EQ(refusal.body, c.body) << c.what;
    EXPECT_NE(refusal.headers.find("Content-Type").value_or("").find("text/plain"),
              std::string_view::npos)
        << c.what;
  }
}

}  // namespace
}  // namespace kelpo::hub::realtime

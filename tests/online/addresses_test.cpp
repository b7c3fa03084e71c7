#include <gtest/gtest.h>

#include "online/addresses.hpp"

namespace kelpo::online {
namespace {

using core::online::Reverb;

struct SocketCase {
  std::string scheme;
  std::string host;
  std::uint16_t port;
  std::string key;
  bool cleartext_allowed;
  std::string url;  // empty: refused
};

TEST(SocketAddress, SchemeHostAndKeyAreCheckedAndTheKeyEncoded) {
  const std::vector<SocketCase> cases = {
      {"https", "ws.example.com", 443, "app-key", false,
       "wss://ws.example.com:443/app/app-key?protocol=7&client=kelpo-hub&version=0.1.4"},
      {"HTTPS", "ws.example.com", 6001, "k", false,
       "wss://ws.example.com:6001/app/k?protocol=7&client=kelpo-hub&version=0.1.4"},
      {"wss", "10.0.0.5", 8080, "k", false,
       "wss://10.0.0.5:8080/app/k?protocol=7&client=kelpo-hub&version=0.1.4"},
      {"WsS", "::1", 6001, "k", false,
       "wss://[::1]:6001/app/k?protocol=7&client=kelpo-hub&version=0.1.4"},
      {"https", "[::1]", 6001, "k", false,
       "wss://[::1]:6001/app/k?protocol=7&client=kelpo-hub&version=0.1.4"},
      // A key cannot add a path segment, a query or a fragment.
      {"https", "ws.example.com", 443, "a/b?c#d e", false,
       "wss://ws.example.com:443/app/a%2Fb%3Fc%23d%20e?protocol=7&client=kelpo-hub&version=0.1.4"},
      // Cleartext only behind the developer switch.
      {"http", "127.0.0.1", 6001, "k", false, ""},
      {"ws", "127.0.0.1", 6001, "k", false, ""},
      {"http", "127.0.0.1", 6001, "k", true,
       "ws://127.0.0.1:6001/app/k?protocol=7&client=kelpo-hub&version=0.1.4"},
      {"WS", "127.0.0.1", 6001, "k", true,
       "ws://127.0.0.1:6001/app/k?protocol=7&client=kelpo-hub&version=0.1.4"},
      // Other schemes, also with the switch.
      {"", "ws.example.com", 443, "k", true, ""},
      {"ftp", "ws.example.com", 443, "k", true, ""},
      {"https ", "ws.example.com", 443, "k", true, ""},
      // Hosts that are neither a name nor an address.
      {"https", "", 443, "k", false, ""},
      {"https", "ws.example.com/evil", 443, "k", false, ""},
      {"https", "user@ws.example.com", 443, "k", false, ""},
      {"https", "ws example.com", 443, "k", false, ""},
      {"https", "-ws.example.com", 443, "k", false, ""},
      {"https", "ws..example.com", 443, "k", false, ""},
      {"https", "ws.example.com:80", 443, "k", false, ""},
      {"https", std::string(64, 'a') + ".com", 443, "k", false, ""},
      // Port 0 and an empty key.
      {"https", "ws.example.com", 0, "k", false, ""},
      {"https", "ws.example.com", 443, "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme + " " + c.host + " " + c.key);
    auto address = socket_address(Reverb{c.key, c.host, c.port, c.scheme}, c.cleartext_allowed);
    if (c.url.empty()) {
      EXPECT_FALSE(address);
    } else {
      ASSERT_TRUE(address) << address.error();
      EXPECT_EQ(address->url, c.url);
      EXPECT_EQ(address->tls, c.url.starts_with("wss:"));
    }
  }
}

struct ServiceCase {
  std::string url;
  bool usable;
  std::string host;
  std::uint16_t port;
  bool tls;
};

TEST(ServiceAddress, TheTokenOnlyTravelsOverHttpsExceptOnLoopback) {
  const std::vector<ServiceCase> cases = {
      {"https://online.example.com", true, "online.example.com", 443, true},
      {"HTTPS://online.example.com:8443/base", true, "online.example.com", 8443, true},
      {"https://10.1.2.3", true, "10.1.2.3", 443, true},
      {"http://127.0.0.1:8000", true, "127.0.0.1", 8000, false},
      {"http://127.9.9.9", true, "127.9.9.9", 80, false},
      {"http://localhost:8000", true, "localhost", 8000, false},
      {"http://[::1]:8000", true, "::1", 8000, false},
      {"http://online.example.com", false, "", 0, false},
      {"http://10.1.2.3", false, "", 0, false},
      {"ftp://online.example.com", false, "", 0, false},
      {"wss://online.example.com", false, "", 0, false},
      {"online.example.com", false, "", 0, false},
      {"https://user:pw@online.example.com", false, "", 0, false},
      {"https://online.example.com/#frag", false, "", 0, false},
      {"https://online.example.com/?q=1", false, "", 0, false},
      {"https://online.example.com:99999", false, "", 0, false},
      {"", false, "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto address = parse_service_address(c.url);
    ASSERT_EQ(address.has_value(), c.usable);
    if (!c.usable) continue;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->tls, c.tls);
  }
}

TEST(ServiceAddress, ARequestAddressKeepsItsQueryAndPath) {
  auto address =
      parse_service_address("https://online.example.com/base/api/hub/photos/p%2F1?version=7", true);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->target, "/base/api/hub/photos/p%2F1?version=7");
}

TEST(BaseAddress, TrailingSlashesAreAllRemoved) {
  EXPECT_EQ(trim_base("https://a.example//"), "https://a.example");
  EXPECT_EQ(trim_base("https://a.example/x/"), "https://a.example/x");
  EXPECT_EQ(trim_base("https://a.example"), "https://a.example");
}

TEST(PathSegment, EveryByteOutsideTheUnreservedSetIsEncoded) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"01HZX3K4ABCDEF", "01HZX3K4ABCDEF"},
      {"0192e0c4-7a1b-7c3d-8e9f-0123456789ab", "0192e0c4-7a1b-7c3d-8e9f-0123456789ab"},
      {"a/b", "a%2Fb"},
      {"../admin", "..%2Fadmin"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"x?y=1#z", "x%3Fy%3D1%23z"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"a b%", "a%20b%25"},
      {"", ""},
  };
  for (const auto& [id, encoded] : cases) EXPECT_EQ(path_segment(id), encoded) << id;
}

}  // namespace
}  // namespace kelpo::online

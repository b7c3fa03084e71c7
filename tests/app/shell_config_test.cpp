#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/package_info.hpp"
#include "app/shell/config.hpp"

namespace kelpo::app::shell {
namespace {

constexpr const char* kPolicy =
    "base-uri 'self'; "
    "connect-src ipc: http://ipc.localhost http://127.0.0.1:* ws://127.0.0.1:*; "
    "default-src 'self' customprotocol: asset:; "
    "font-src 'self'; "
    "img-src 'self' asset: http://asset.localhost blob: data:; "
    "object-src 'none'; "
    "style-src 'self' 'unsafe-inline'";

// The policy text split into directive -> its sources, as a browser reads it.
std::map<std::string, std::vector<std::string>> parse(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream directives(policy);
  std::string directive;
  while (std::getline(directives, directive, ';')) {
    std::stringstream words(directive);
    std::string name, source;
    words >> name;
    auto& sources = out[name];
    while (words >> source) sources.push_back(source);
  }
  return out;
}

bool has(const std::vector<std::string>& sources, const std::string& source) {
  return std::find(sources.begin(), sources.end(), source) != sources.end();
}

TEST(ShellConfig, TheConfiguredPolicyIsExactlyTheSevenDirectives) {
  EXPECT_EQ(csp_text(), kPolicy);
}

TEST(ShellConfig, APageGetsItsHashesAndNonceOnScriptSourcesOnly) {
  const std::vector<std::string_view> hashes = {"'sha256-AAAA'", "'sha256-BBBB'"};
  EXPECT_EQ(page_csp(hashes, "bm9uY2U="),
            std::string(kPolicy) +
                "; script-src 'self' customprotocol: asset: 'sha256-AAAA' 'sha256-BBBB' "
                "'nonce-bm9uY2U='");

  const auto policy = parse(page_csp(hashes, "n"));
  struct Case {
    const char* directive;
    const char* source;
    bool listed;
  };
  const Case cases[] = {
      // The interface reaches the hub only through the loopback endpoint.
      {"connect-src", "http://127.0.0.1:*", true},
      {"connect-src", "ws://127.0.0.1:*", true},
      {"connect-src", "http://localhost:*", false},
      {"connect-src", "https:", false},
      // Images never straight from the loopback API.
      {"img-src", "http://127.0.0.1:*", false},
      {"img-src", "blob:", true},
      {"img-src", "data:", true},
      {"object-src", "'none'", true},
      {"base-uri", "'self'", true},
      {"font-src", "'self'", true},
      {"style-src", "'unsafe-inline'", true},
      // Inline scripts run by hash or nonce, never by 'unsafe-inline'.
      {"script-src", "'unsafe-inline'", false},
      {"script-src", "'nonce-n'", true},
      {"script-src", "'sha256-BBBB'", true},
      {"default-src", "'nonce-n'", false},
      {"style-src", "'nonce-n'", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(policy.contains(c.directive)) << c.directive;
    EXPECT_EQ(has(policy.at(c.directive), c.source), c.listed) << c.directive << " " << c.source;
  }
  EXPECT_EQ(policy.size(), 8u);
}

TEST(ShellConfig, NoncesAreFreshBase64OfSixteenBytes) {
  const auto a = new_nonce();
  const auto b = new_nonce();
  EXPECT_TRUE(std::regex_match(a, std::regex("[A-Za-z0-9+/]{22}==")));
  EXPECT_NE(a, b);
}

TEST(ShellConfig, IdentityAndMainWindow) {
  EXPECT_EQ(package_info().name, "kelpo");
  EXPECT_EQ(package_info().version.text(), "0.1.4");
  EXPECT_EQ(package_info().identifier, "com.kelpo.pos");
  EXPECT_EQ(kMainWindow.label, "main");
  EXPECT_EQ(kMainWindow.url, "index.html");
  EXPECT_EQ(kMainWindow.width, 1280);
  EXPECT_EQ(kMainWindow.height, 800);
  EXPECT_EQ(kMainWindow.min_width, 1024);
  EXPECT_EQ(kMainWindow.min_height, 700);
  EXPECT_TRUE(kMainWindow.center);
  // e8452c, opaque.
  EXPECT_EQ(kMainWindow.background, (std::array<unsigned char, 4>{0xe8, 0x45, 0x2c, 0xff}));
}

}  // namespace
}  // namespace kelpo::app::shell

#include "hub/api/token.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kelpo::hub {
namespace {

bool is_lower_hex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(Token, IsSixtyFourLowercaseHexDigitsAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const auto token = new_token();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_TRUE(is_lower_hex(token)) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(Token, HashIsStableAndCaseSensitive) {
  EXPECT_EQ(auth::hash_token("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto token = new_token();
  std::string upper = token;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(auth::hash_token(token), auth::hash_token(token));
  EXPECT_NE(auth::hash_token(token), auth::hash_token(upper));
}

TEST(Token, HexEncode) {
  EXPECT_EQ(hex_encode(std::string("\x00\x0f\xff", 3)), "000fff");
  EXPECT_EQ(hex_encode(""), "");
}

}  // namespace
}  // namespace kelpo::hub

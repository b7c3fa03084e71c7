#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/staff/phc_string.hpp"

namespace phc = kelpo::core::phc;

TEST(Base64, RoundTripsAllTailLengths) {
  for (std::size_t n = 0; n <= 7; ++n) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(0xf0 + 3 * i));
    const std::string text = phc::base64_encode(bytes);
    EXPECT_EQ(text.size(), (n * 4 + 2) / 3);
    EXPECT_EQ(phc::base64_decode(text), bytes) << text;
  }
  EXPECT_EQ(phc::base64_encode(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg");
}

TEST(Base64, RefusesForeignTexts) {
  for (const char* bad : {"Zm9vYg==", "Zm9v-g", "Z", "Zm9vYh", "Zm 9v"}) {
    EXPECT_EQ(phc::base64_decode(bad), std::nullopt) << bad;
  }
}

TEST(PhcString, ReadsFieldsAndDefaultsTheVersionTo19) {
  const std::string salt = phc::base64_encode(std::vector<std::uint8_t>(16, 1));
  const std::string out = phc::base64_encode(std::vector<std::uint8_t>(32, 2));
  auto full = phc::parse("$argon2id$v=19$m=19456,t=2,p=1$" + salt + "$" + out);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->type, phc::Argon2Type::id);
  EXPECT_EQ(full->version, 0x13u);
  EXPECT_EQ(full->memory_kib, 19456u);
  EXPECT_EQ(full->passes, 2u);
  EXPECT_EQ(full->lanes, 1u);
  EXPECT_EQ(full->salt, std::vector<std::uint8_t>(16, 1));
  EXPECT_EQ(full->output, std::vector<std::uint8_t>(32, 2));
  EXPECT_EQ(phc::format(*full).size(), 97u);
  EXPECT_EQ(phc::format(*full), "$argon2id$v=19$m=19456,t=2,p=1$" + salt + "$" + out);

  auto no_version = phc::parse("$argon2i$m=64,t=1,p=1$" + salt + "$" + out);
  ASSERT_TRUE(no_version);
  EXPECT_EQ(no_version->type, phc::Argon2Type::i);
  EXPECT_EQ(no_version->version, 0x13u);

  auto v16 = phc::parse("$argon2d$v=16$m=64,t=1,p=1$" + salt + "$" + out);
  ASSERT_TRUE(v16);
  EXPECT_EQ(v16->version, 0x10u);
}

TEST(PhcString, RefusesMalformedTexts) {
  const std::string s = phc::base64_encode(std::vector<std::uint8_t>(16, 1));
  const std::string o = phc::base64_encode(std::vector<std::uint8_t>(32, 2));
  for (const std::string& bad : {
           std::string(""),
           std::string("argon2id$v=19$m=64,t=1,p=1$" + s + "$" + o),
           "$argon2$v=19$m=64,t=1,p=1$" + s + "$" + o,
           "$scrypt$v=19$m=64,t=1,p=1$" + s + "$" + o,
           "$argon2id$v=18$m=64,t=1,p=1$" + s + "$" + o,
           "$argon2id$v=019$m=64,t=1,p=1$" + s + "$" + o,
           "$argon2id$v=19$t=1,m=64,p=1$" + s + "$" + o,
           "$argon2id$v=19$m=64,t=1$" + s + "$" + o,
           "$argon2id$v=19$m=64,t=1,p=1,k=2$" + s + "$" + o,
           "$argon2id$v=19$m=-64,t=1,p=1$" + s + "$" + o,
           "$argon2id$v=19$m=99999999999,t=1,p=1$" + s + "$" + o,
           "$argon2id$v=19$m=64,t=1,p=1$" + s,
           "$argon2id$v=19$m=64,t=1,p=1$" + s + "$",
           "$argon2id$v=19$m=64,t=1,p=1$$" + o,
           "$argon2id$v=19$m=64,t=1,p=1$" + s + "$" + o + "$",
           "$argon2id$v=19$m=64,t=1,p=1$" + s + "$" + o.substr(0, 20) + "==",
       }) {
    EXPECT_EQ(phc::parse(bad), std::nullopt) << bad;
  }
}

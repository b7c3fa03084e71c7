#include <gtest/gtest.h>

#include "core/dns/name.hpp"

namespace kelpo::core::dns {
namespace {

TEST(DnsName, ParsesDottedTextWithOrWithoutFinalDot) {
  auto name = Name::parse("_kelpo._tcp.local.");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->labels, (std::vector<std::string>{"_kelpo", "_tcp", "local"}));
  EXPECT_EQ(*name, *Name::parse("_kelpo._tcp.local"));
  EXPECT_TRUE(Name::parse(".")->labels.empty());
}

TEST(DnsName, RefusesEmptyAndOverlongLabelsAndNames) {
  EXPECT_FALSE(Name::parse("a..local"));
  EXPECT_FALSE(Name::parse(std::string(64, 'x') + ".local"));
  EXPECT_TRUE(Name::parse(std::string(63, 'x') + ".local"));
  std::string long_name;
  for (int i = 0; i < 5; ++i) long_name += std::string(60, 'a') + ".";  // 5 * 61 + 1 > 255
  EXPECT_FALSE(Name::parse(long_name));
}

TEST(DnsName, ComparesAsciiCaseInsensitivelyButOtherBytesExactly) {
  EXPECT_EQ(*Name::parse("Kelpo-ABC.LOCAL"), *Name::parse("kelpo-abc.local"));
  const Name base = *Name::parse("local");
  EXPECT_EQ(base.child("CAFÉ"), base.child("cafÉ"));
  EXPECT_NE(base.child("CAFÉ"), base.child("cafés"));
  EXPECT_NE(base.child("CAFÉ"), base.child("café"));  // É and é differ outside ASCII
}

TEST(DnsName, ChildKeepsDotsInsideOneLabelAndTextEscapesThem) {
  const Name name = Name::parse("_kelpo._tcp.local")->child("Joe's Bar. Inc\\");
  EXPECT_EQ(name.labels.size(), 4u);
  EXPECT_EQ(name.to_text(), "Joe's Bar\\. Inc\\\\._kelpo._tcp.local.");
}

TEST(DnsName, CutUtf8NeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"a\xC3\xA9", 2, "a"},  // é needs 2 bytes, only 1 left
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE", 7, "\xF0\x9F\x8C\xAE"},  // two tacos, room for 1.75
      {"\xE6\x97\xA5", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_utf8(c.text, c.max), c.expected) << c.text << " / " << c.max;
  }
}

}  // namespace
}  // namespace kelpo::core::dns

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/package_info.hpp"

namespace kelpo::app {
namespace {

TEST(PackageInfo, TheBuildsIdentity) {
  const auto& info = package_info();
  EXPECT_EQ(info.name, "kelpo");
  EXPECT_EQ(info.version, (SemanticVersion{0, 1, 4, "", ""}));
  EXPECT_EQ(info.version.text(), "0.1.4");
  EXPECT_FALSE(info.authors.empty());
  EXPECT_EQ(info.description, "kelpo point of sale");
  EXPECT_EQ(info.package_name, "kelpo");
  EXPECT_EQ(info.identifier, "com.kelpo.pos");
  EXPECT_EQ(&package_info(), &info) << "parsed once";
}

TEST(SemanticVersions, ParsedStrictly) {
  struct Case {
    const char* text;
    bool parses;
    SemanticVersion expected;
  };
  const Case cases[] = {
      {"0.1.4", true, {0, 1, 4, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-rc.1", true, {1, 0, 0, "rc.1", ""}},
      {"1.0.0-alpha-b.0+linux.x86-64", true, {1, 0, 0, "alpha-b.0", "linux.x86-64"}},
      {"1.0.0+001", true, {1, 0, 0, "", "001"}},  // build metadata may lead with zeros
      {"1.0", false, {}},
      {"1.0.0.0", false, {}},
      {"01.0.0", false, {}},
      {"1.0.0-01", false, {}},
      {"1.0.0-", false, {}},
      {"1.0.0-rc..1", false, {}},
      {"1.0.0+", false, {}},
      {"1.0.0-rc_1", false, {}},
      {"v1.0.0", false, {}},
      {"1.-1.0", false, {}},
      {"18446744073709551616.0.0", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_version(c.text);
    ASSERT_EQ(parsed.has_value(), c.parses) << c.text;
    if (!c.parses) {
      EXPECT_TRUE(
          parsed.error().starts_with("\"" + std::string(c.text) + "\" is no semantic version: "))
          << parsed.error();
      continue;
    }
    EXPECT_EQ(parsed->major, c.expected.major) << c.text;
    EXPECT_EQ(parsed->minor, c.expected.minor) << c.text;
    EXPECT_EQ(parsed->patch, c.expected.patch) << c.text;
    EXPECT_EQ(parsed->pre_release, c.expected.pre_release) << c.text;
    EXPECT_EQ(parsed->build, c.expected.build) << c.text;
    EXPECT_EQ(parsed->text(), c.text);
  }
}

TEST(SemanticVersions, OrderedByPrecedence) {
  // Each one ranks above the one before it.
  const std::vector<std::string> ascending = {"0.1.4",       "0.1.10",        "0.2.0",
                                              "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                              "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                              "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                                              "1.1.0",       "2.0.0"};
  for (std::size_t i = 1; i < ascending.size(); ++i) {
    const auto lower = parse_version(ascending[i - 1]).value();
    const auto higher = parse_version(ascending[i]).value();
    EXPECT_LT(lower, higher) << ascending[i - 1] << " < " << ascending[i];
    EXPECT_GT(higher, lower) << ascending[i] << " > " << ascending[i - 1];
  }
  EXPECT_EQ(parse_version("1.0.0+linux").value(), parse_version("1.0.0+windows").value())
      << "build metadata plays no part";
}

}  // namespace
}  // namespace kelpo::app

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/firewall/firewall.hpp"

namespace kelpo::app::firewall {
namespace {

const std::string kPath = R"(C:\Program Files\kelpo\kelpo.exe)";
const std::string kMainArg = R"x(advfirewall firewall show rule name="kelpo (main POS)" verbose)x";
const std::string kDiscoveryArg =
    R"x(advfirewall firewall show rule name="kelpo (discovery)" verbose)x";

RunResult listing(std::string program) {
  return {true, 0, "Rule Name: kelpo\r\nProgram: " + program + "\r\nEnabled: Yes\r\n"};
}
const RunResult kNoSuchRule{true, 1, "No rules match the specified criteria.\r\n"};
const RunResult kNotStarted{false, 0, ""};

TEST(Firewall, RuleStatesCombineIntoTheStatus) {
  struct Case {
    const char* what;
    std::optional<std::string> path;
    std::optional<RunResult> rule1;  // none: must not be asked
    std::optional<RunResult> rule2;  // none: must not be asked
    const char* state;
  };
  const Case cases[] = {
      {"both rules name the program", kPath, listing(kPath), listing(kPath), "ok"},
      {"paths differ only in letter case", kPath, listing(R"(c:\PROGRAM FILES\KELPO\KELPO.EXE)"),
       listing(kPath), "ok"},
      {"rule 1 lets in an older install", kPath, listing(R"(C:\Old\kelpo.exe)"), listing(kPath),
       "missing"},
      {"rule 2 does not exist", kPath, listing(kPath), kNoSuchRule, "missing"},
      {"rule 1 absent, netsh cannot start for rule 2", kPath, kNoSuchRule, kNotStarted, "unknown"},
      {"netsh cannot start for rule 1", kPath, kNotStarted, std::nullopt, "unknown"},
      {"no program path", std::nullopt, std::nullopt, std::nullopt, "unknown"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    const auto status = rules_status(c.path, [&](std::string_view argument) {
      asked.emplace_back(argument);
      if (argument == kMainArg && c.rule1) return *c.rule1;
      if (argument == kDiscoveryArg && c.rule2) return *c.rule2;
      ADD_FAILURE() << c.what << ": asked for " << argument;
      return kNotStarted;
    });
    EXPECT_EQ(status, (FirewallStatus{"windows", c.state})) << c.what;
    EXPECT_EQ(asked.size(), std::size_t(c.rule1.has_value()) + c.rule2.has_value()) << c.what;
  }
}

TEST(Firewall, LowerCasingIsUnicodeAware) {
  // "Ä" and "ä" differ in two bytes; only full lower-casing makes them meet.
  const std::string path = "C:\\Kassen\\\xc3\x84pfel\\kelpo.exe";
  EXPECT_EQ(rule_state(listing("c:\\kassen\\\xc3\xa4pfel\\kelpo.exe"), path), RuleState::present);
  // Output that is not UTF-8 is read with replacement characters and does not match.
  EXPECT_EQ(rule_state(listing("c:\\kassen\\\xe4pfel\\kelpo.exe"), path), RuleState::absent);
}

TEST(Firewall, TheElevatedScriptDeletesThenAddsBothRules) {
  const auto script = elevated_script(R"(C:\Apps\Chef's POS\pos.exe)");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(*script,
            "$ErrorActionPreference = 'Stop'; Start-Process -FilePath cmd.exe -ArgumentList '/c "
            "netsh advfirewall firewall delete rule name=\"kelpo (main POS)\" & "
            "netsh advfirewall firewall delete rule name=\"kelpo (discovery)\" & "
            "netsh advfirewall firewall add rule name=\"kelpo (main POS)\" dir=in action=allow "
            "protocol=TCP localport=7420 program=\"C:\\Apps\\Chef''s POS\\pos.exe\" enable=yes "
            "profile=any & "
            "netsh advfirewall firewall add rule name=\"kelpo (discovery)\" dir=in action=allow "
            "protocol=UDP localport=5353 program=\"C:\\Apps\\Chef''s POS\\pos.exe\" enable=yes "
            "profile=any' -Verb RunAs -Wait -WindowStyle Hidden");
}

TEST(Firewall, PathsTheCommandInterpreterWouldChangeAreRefused) {
  struct Case {
    std::string path;
    bool accepted;
  };
  const Case cases[] = {
      {R"(C:\Program Files\kelpo\kelpo.exe)", true},
      {R"(C:\Apps\Chef's POS\pos.exe)", true},
      {"C:\\Kassen\\\xc3\x84pfel\\kelpo.exe", true},
      {R"(C:\%TEMP%\kelpo.exe)", false},
      {R"(C:\a" & calc & "\kelpo.exe)", false},
      {R"(C:\a^b\kelpo.exe)", false},
      {R"(C:\Hi!\kelpo.exe)", false},
      {"C:\\a\nb\\kelpo.exe", false},
      {std::string("C:\\a\0b\\kelpo.exe", 16), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_program_path(c.path).has_value(), c.accepted) << c.path;
    EXPECT_EQ(elevated_script(c.path).has_value(), c.accepted) << c.path;
  }
}

TEST(Firewall, TheEncodedCommandIsUtf16LittleEndianInBase64) {
  struct Case {
    const char* script;
    const char* encoded;
  };
  // By hand: "A'" is 41 00 27 00; "é" is E9 00; "€" (U+20AC) is AC 20.
  const Case cases[] = {
      {"A'", "QQAnAA=="}, {"\xc3\xa9", "6QA="}, {"\xe2\x82\xac", "rCA="}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(encoded_command(c.script), c.encoded) << c.script;
}

TEST(Firewall, TheStatusRecordAndThisPlatform) {
  EXPECT_EQ(to_json({"linux", "unknown"}), R"({"platform":"linux","state":"unknown"})");
#if defined(__linux__)
  EXPECT_EQ(platform(), "linux");
#endif
}

}  // namespace
}  // namespace kelpo::app::firewall

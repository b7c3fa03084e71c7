#include <gtest/gtest.h>

#include <string>

#include "core/json/read.hpp"
#include "hub/routes/action_records.hpp"
#include "hub/routes/staff_records.hpp"

namespace kelpo::hub {
namespace {

using core::json::FailureClass;

// The reading failure of `text` as T ("" when it reads), its path, and whether it is a syntax
// failure (answered 400) rather than a data failure (422).
struct Outcome {
  std::string message;
  std::string path;
  bool syntax = false;
};

template <class T>
Outcome outcome(std::string_view text) {
  auto read = core::json::read<T>(text);
  if (read) return {};
  return {read.error().message, read.error().path.text(),
          read.error().failure_class == FailureClass::malformed};
}

struct Case {
  std::string_view body;
  std::string message;
  std::string path = "";
  bool syntax = false;
};

template <class T>
void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const Outcome got = outcome<T>(c.body);
    EXPECT_EQ(got.message, c.message) << c.body;
    if (!c.message.empty()) {
      EXPECT_EQ(got.path, c.path) << c.body;
      EXPECT_EQ(got.syntax, c.syntax) << c.body;
    }
  }
}

TEST(RequestRecords, SignIn) {
  check_cases<SignIn>({
      {R"({"staffId":"a","pin":"0123","device":{"x":[1]}})", ""},
      {R"(["a","0123"])", ""},
      {R"({"staffId":"a","pin":123})", "invalid type: integer `123`, expected a string", "pin"},
      {"{}", "missing field `staffId`"},
      {R"({"staffId":"a"})", "missing field `pin`"},
      {R"({"staffId":"a","staffId":"a","pin":"1"})", "duplicate field `staffId`"},
      {R"(["a"])", "invalid length 1, expected struct SignIn with 2 elements"},
      {R"(["a","1","x"])", "trailing characters", "", true},
      {"42", "invalid type: integer `42`, expected struct SignIn"},
      {"", "EOF while parsing a value", "", true},
  });
  auto read = core::json::read<SignIn>(R"({"pin":"0042","staffId":"s1"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->staff_id, "s1");
  EXPECT_EQ(read->pin, "0042");
}

TEST(RequestRecords, ScreenSessionAndOpenDrawer) {
  for (std::string_view body : {"{}", R"({"stationId":null})", "[]"}) {
    auto read = core::json::read<ScreenSession>(body);
    ASSERT_TRUE(read) << body;
    EXPECT_EQ(read->station_id, std::nullopt);
  }
  check_cases<OpenDrawer>({
      {"{}", ""},
      {"[null]", ""},
      {"[]", "invalid length 0, expected struct OpenDrawer with 1 element"},
      {R"({"reason":5})", "invalid type: integer `5`, expected a string", "reason"},
  });
}

TEST(RequestRecords, OverrideRequest) {
  check_cases<OverrideRequest>({
      {R"({"approverId":"m","pin":"1","permission":"refund"})", ""},
      {R"({"approverId":"m","pin":"1","permission":{"refund":null}})", ""},
      {R"(["m","1","refund",null])", ""},
      {R"(["m","1","refund"])",
       "invalid length 3, expected struct OverrideRequest with 4 elements"},
      {R"({"approverId":"m","pin":"1","permission":"Refund"})",
       "unknown variant `Refund`, expected one of `take_orders`, `take_payments`, `void_items`, "
       "`refund`, `apply_discounts`, `open_drawer`, `open_shift`, `close_shift`, "
       "`view_own_sales`, `view_reports`, `manage_menu`, `manage_inventory`, `manage_staff`, "
       "`manage_settings`, `use_kitchen`, `sell_out_of_stock`",
       "permission"},
      {R"({"approverId":"m","pin":"1","permission":null})", "expected value", "permission", true},
  });
  auto read =
      core::json::read<OverrideRequest>(R"({"approverId":"m","pin":"1","permission":"refund"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->permission, core::Permission::refund);
  EXPECT_EQ(read->reason, std::nullopt);
}

TEST(RequestRecords, SendAndRestore) {
  check_cases<SendInput>({
      {"{}", ""},
      {"[]", ""},
      {R"({"confirmLowStock":null})", "invalid type: null, expected a boolean", "confirmLowStock"},
      {R"({"confirmLowStock":"true"})", "invalid type: string \"true\", expected a boolean",
       "confirmLowStock"},
  });
  EXPECT_FALSE(core::json::read<SendInput>("{}")->confirm_low_stock);
  EXPECT_TRUE(core::json::read<SendInput>("[true]")->confirm_low_stock);
  check_cases<RestoreInput>({
      {R"({"file":""})", ""},
      {"{}", "missing field `file`"},
      {"null", "invalid type: null, expected struct RestoreInput"},
  });
}

}  // namespace
}  // namespace kelpo::hub

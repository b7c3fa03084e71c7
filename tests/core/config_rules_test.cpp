#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/devices/rules.hpp"
#include "core/floor/rules.hpp"
#include "core/kitchen/stations_rules.hpp"
#include "core/online/rules.hpp"
#include "core/service_requests/rules.hpp"
#include "core/settings/rules.hpp"
#include "core/staff/rules.hpp"
#include "field_errors_util.hpp"

// Cases name only the members they set; GCC 12 warns about every member a designated
// initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kelpo::core {
namespace {

constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

TEST(StationRules, NewStation) {
  expect_cases<StationInput>(
      {{"valid", {.name = "Grill"}, {}},
       {"blank", {.name = " "}, {{"name", "required"}}},
       {"41 characters", {.name = std::string(41, 'g')}, {{"name", "too_long"}}}},
      stations::validate_new_station);
  EXPECT_EQ(stations::validate_new_station({.name = " Grill "})->name, "Grill");
}

TEST(StationRules, Patch) {
  expect_cases<StationPatch>(
      {
          {"empty", {}, {}},
          {"fallback true", {.is_fallback = true}, {}},
          {"fallback false", {.is_fallback = false}, {{"isFallback", "make_another_fallback"}}},
          {"warn alone", {.warn_minutes = 10}, {{"lateMinutes", "required"}}},
          {"late alone", {.late_minutes = 10}, {{"warnMinutes", "required"}}},
          {"15 and 15",
           {.warn_minutes = 15, .late_minutes = 15},
           {{"lateMinutes", "must_exceed_warn"}}},
          {"0 and 300",
           {.warn_minutes = 0, .late_minutes = 300},
           {{"warnMinutes", "out_of_range"}, {"lateMinutes", "out_of_range"}}},
          {"300 and 10",
           {.warn_minutes = 300, .late_minutes = 10},
           {{"warnMinutes", "out_of_range"}, {"lateMinutes", "must_exceed_warn"}}},
          {"bounds", {.warn_minutes = 1, .late_minutes = 240}, {}},
          {"extremes",
           {.warn_minutes = kMax, .late_minutes = kMin},
           {{"warnMinutes", "out_of_range"},
            {"lateMinutes", "out_of_range"},
            {"lateMinutes", "must_exceed_warn"}}},
          {"order",
           {.name = "", .is_fallback = false, .warn_minutes = 5},
           {{"name", "required"},
            {"isFallback", "make_another_fallback"},
            {"lateMinutes", "required"}}},
      },
      stations::validate_station);
}

TEST(FloorRules, AreasAndTables) {
  expect_cases<AreaInput>(
      {{"valid", {"Terraza", std::nullopt}, {}}, {"blank", {"", 2}, {{"name", "required"}}}},
      floor::validate_area_input);
  expect_cases<TableInput>(
      {
          {"valid", {"a", "Mesa 1", 4, std::nullopt}, {}},
          {"bounds", {"a", std::string(20, 'm'), 50, std::nullopt}, {}},
          {"0 seats", {"a", "M", 0, std::nullopt}, {{"seats", "out_of_range"}}},
          {"51 seats", {"a", "M", 51, std::nullopt}, {{"seats", "out_of_range"}}},
          {"extreme seats", {"a", "M", kMin, std::nullopt}, {{"seats", "out_of_range"}}},
          {"21-character name",
           {"a", std::string(21, 'm'), 2, std::nullopt},
           {{"name", "too_long"}}},
      },
      floor::validate_table_input);
}

TEST(ServiceRequestRules, Errors) {
  const std::vector<CartLine> one(1, CartLine{.product_id = "p", .quantity = 1});
  const std::vector<CartLine> fifty_one(51, CartLine{.product_id = "p", .quantity = 1});
  using K = ServiceKind;
  expect_cases<ServiceRequestInput>(
      {
          {"call", {.kind = K::Call}, {}},
          {"order", {.kind = K::Order, .lines = one, .covers = 50}, {}},
          {"order without lines", {.kind = K::Order}, {{"lines", "required"}}},
          {"order with 51 lines", {.kind = K::Order, .lines = fifty_one}, {{"lines", "too_long"}}},
          {"call with line and covers",
           {.kind = K::Call, .lines = one, .covers = 2},
           {{"lines", "only_for_orders"}, {"covers", "only_for_orders"}}},
          {"bill with covers", {.kind = K::Bill, .covers = 1}, {{"covers", "only_for_orders"}}},
          {"order covers 0 and long note",
           {.kind = K::Order, .lines = one, .note = std::string(141, 'n'), .covers = 0},
           {{"note", "too_long"}, {"covers", "out_of_range"}}},
          {"order covers 51",
           {.kind = K::Order, .lines = one, .covers = 51},
           {{"covers", "out_of_range"}}},
      },
      service::validate_request);
  auto ok = service::validate_request({.kind = K::Call, .note = "  "});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->note, std::nullopt);
}

TEST(DeviceRules, PairingCodes) {
  for (const char* code : {"123456", "123-456", "12 34 56", " 12-34-56 ", "a1b2c3d4e5f6"}) {
    auto ok = devices::validate_pair_input({.code = code, .name = "Caja 1"});
    ASSERT_TRUE(ok) << code;
    EXPECT_EQ(ok->code, "123456") << code;
  }
  EXPECT_EQ(devices::pairing_code_digits(" 12-34 56x"), "123456");
  EXPECT_EQ(devices::pairing_code_digits("１２３４５６"), "");  // full-width digits are not ASCII

  using D = DeviceKind;
  expect_cases<PairInput>(
      {
          {"five digits", {.code = "12345", .name = "A"}, {{"code", "invalid"}}},
          {"seven digits", {.code = "1234567", .name = "A"}, {{"code", "invalid"}}},
          {"table tablet with table",
           {.code = "123456", .name = "T", .kind = D::Table, .table_id = "t1"},
           {}},
          {"register with table",
           {.code = "123456", .name = "R", .kind = D::Register, .table_id = "t1"},
           {{"tableId", "only_table_devices"}}},
          {"order",
           {.code = "", .name = " ", .kind = D::Kds, .table_id = "t"},
           {{"name", "required"}, {"code", "invalid"}, {"tableId", "only_table_devices"}}},
      },
      devices::validate_pair_input);

  expect_cases<DevicePatch>(
      {{"empty", {}, {}}, {"blank name", {.name = " "}, {{"name", "required"}}}},
      devices::validate_device_patch);
}

TEST(StaffRules, NewAndPatch) {
  expect_cases<NewStaffInput>(
      {
          {"valid", {.name = "Ana", .role = Role::Waiter, .pin = "0123"}, {}},
          {"letter in PIN", {.name = "Ana", .pin = "12a4"}, {{"pin", "digits_only"}}},
          {"short PIN and blank name",
           {.name = "", .pin = "123"},
           {{"name", "required"}, {"pin", "length"}}},
          {"empty PIN", {.name = "Ana", .pin = ""}, {{"pin", "required"}}},
          {"61-character name",
           {.name = std::string(61, 'a'), .pin = "1234"},
           {{"name", "too_long"}}},
      },
      staff::validate_new_staff);
  expect_cases<StaffPatch>({{"no PIN, no PIN error", {.role = Role::Owner}, {}},
                            {"PIN with blank", {.pin = " 1234"}, {{"pin", "digits_only"}}}},
                           staff::validate_staff_patch);
  auto ok = staff::validate_new_staff({.name = " Ana ", .pin = "000123"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name, "Ana");
  EXPECT_EQ(ok->pin, "000123");
}

TEST(SettingsRules, ReceiptText) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const auto& c : std::vector<Case>{
           {"Calle 5\r\nRFC X\r\nTel 1", "Calle 5\nRFC X\nTel 1"},
           {"one\n", "one"},
           {"  a  \n  b  \r\n", "a\n  b"},
           {"Casa \t\r\n\r\nPepe\u00a0\nfin", "Casa\n\nPepe\nfin"},
           {"\n\nmiddle\n\n", "middle"},
           {"lone\rcr", "lone\rcr"},
           {"", ""},
       }) {
    EXPECT_EQ(settings::normalize_receipt_text(c.in), c.out) << c.in;
  }

  expect_cases<ReceiptSettings>(
      {
          {"400 characters with line feeds",
           {std::string(199, 'h') + "\r\n" + std::string(200, 'h'), "", true},
           {}},
          {"401 characters",
           {std::string(401, 'h'), std::string(401, 'f'), false},
           {{"header", "too_long"}, {"footer", "too_long"}}},
      },
      settings::validate_receipt);
  auto ok = settings::validate_receipt({"A\r\nB\r\nC", " Gracias ", false});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->header, "A\nB\nC");
  EXPECT_EQ(ok->footer, "Gracias");
  EXPECT_FALSE(ok->auto_print);
}

TEST(OnlineRules, Reject) {
  expect_cases<RejectOnlineOrder>({{"valid", {"Sold out"}, {}},
                                   {"blank", {"  "}, {{"reason", "required"}}},
                                   {"201", {std::string(201, 'r')}, {{"reason", "too_long"}}}},
                                  online::validate_reject);
}

}  // namespace
}  // namespace kelpo::core

#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "hub/realtime/alert.hpp"

namespace kelpo::hub::realtime {
namespace {

json::Json parse(std::string_view text) { return *json::parse(text); }

TEST(RealtimePayloadReaders, ItemsKeepReadableElementsInOrder) {
  EXPECT_EQ(payload_items(parse(R"({"items":[{"name":"Tacos","quantity":3},{"name":"Agua"}]})")),
            (std::vector<AlertItem>{{"Tacos", 3}, {"Agua", 1}}));
  EXPECT_TRUE(
      payload_items(parse(R"({"items":[{"quantity":2},"Tacos",{"name":7},null]})")).empty());
  for (const char* payload : {R"({"items":{}})", R"({"items":"x"})", R"({"items":null})", "{}",
                              "[1]", R"("items")", "3"}) {
    EXPECT_TRUE(payload_items(parse(payload)).empty()) << payload;
  }
}

TEST(RealtimePayloadReaders, QuantityRule) {
  struct Case {
    const char* quantity;
    std::int64_t expected;
  };
  const Case cases[] = {{R"("2")", 1},
                        {"2.5", 1},
                        {"2.0", 1},
                        {"2e0", 1},
                        {"-1", -1},
                        {"0", 0},
                        {"9223372036854775807", 9223372036854775807},
                        {"-9223372036854775808", INT64_MIN},
                        {"9223372036854775808", 1},
                        {"18446744073709551615", 1},
                        {"null", 1}};
  for (const auto& c : cases) {
    auto item = payload_item(parse(std::string(R"({"name":"x","quantity":)") + c.quantity + "}"));
    ASSERT_TRUE(item) << c.quantity;
    EXPECT_EQ(item->quantity, c.expected) << c.quantity;
  }
}

TEST(RealtimePayloadReaders, TextMembersMustBeStringsNamedExactly) {
  const auto payload = parse(R"({"orderId":42,"tableName":"","OrderId":"x","order_id":"y"})");
  EXPECT_EQ(payload_text(payload, "orderId"), std::nullopt);
  EXPECT_EQ(payload_text(payload, "tableName"), "");
  EXPECT_EQ(payload_text(payload, "missing"), std::nullopt);
  EXPECT_EQ(payload_text(parse(R"(["orderId"])"), "orderId"), std::nullopt);
  EXPECT_EQ(payload_item(parse(R"({"Name":"Tacos"})")), std::nullopt);
}

TEST(RealtimeAlerts, ServiceRequestKinds) {
  const std::string body =
      R"("id":"r1","orderId":"o1","tableId":"t1","tableName":"T1","ownerStaffId":"s1","items":[{"name":"Agua","quantity":2}]})";
  struct Case {
    std::string kind;
    std::optional<AlertKind> expected;
  };
  const Case cases[] = {{R"("order")", AlertKind::tablet_order},
                        {R"("call")", AlertKind::call},
                        {R"("bill")", AlertKind::bill},
                        {R"("Call")", std::nullopt},
                        {"1", std::nullopt}};
  for (const auto& c : cases) {
    auto alert =
        alert_from_event("service_request.created", parse(R"({"kind":)" + c.kind + "," + body), 9);
    ASSERT_EQ(alert.has_value(), c.expected.has_value()) << c.kind;
    if (!alert) continue;
    EXPECT_EQ(alert->kind, *c.expected);
    EXPECT_EQ(alert->request_id, "r1");
    EXPECT_EQ(alert->order_id, "o1");
    EXPECT_EQ(alert->owner_staff_id, "s1");
    EXPECT_EQ(alert->order_number, std::nullopt);
    EXPECT_EQ(alert->at, 9);
  }
}

TEST(RealtimeAlerts, KitchenReadyAndOnlineOrders) {
  EXPECT_FALSE(
      alert_from_event("kitchen.item_status", parse(R"({"status":"ready","items":[]})"), 1));
  EXPECT_FALSE(alert_from_event("kitchen.item_status",
                                parse(R"({"status":"preparing","items":[{"name":"a"}]})"), 1));
  auto ready = alert_from_event(
      "kitchen.item_status",
      parse(R"({"status":"ready","number":"12","staffId":"s","items":[{"name":"a"}]})"), 1);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->kind, AlertKind::ready);
  EXPECT_EQ(ready->order_number, "12");
  EXPECT_EQ(ready->owner_staff_id, "s");
  auto online = alert_from_event("online_order.received", parse(R"({"id":"x","number":7})"), 1);
  ASSERT_TRUE(online);
  EXPECT_EQ(online->order_number, std::nullopt);  // a number is never turned into text
  EXPECT_EQ(online->order_id, "x");
  EXPECT_FALSE(alert_from_event("order.paid", parse("{}"), 1));
}

TEST(RealtimeAlerts, JsonHasAllNineMembersSorted) {
  Alert alert;
  alert.kind = AlertKind::call;
  alert.table_name = "T1";
  alert.at = 5;
  EXPECT_EQ(json::to_compact(alert_json(alert)),
            R"({"at":5,"items":[],"kind":"call","orderId":null,"orderNumber":null,)"
            R"("ownerStaffId":null,"requestId":null,"tableId":null,"tableName":"T1"})");
}

}  // namespace
}  // namespace kelpo::hub::realtime

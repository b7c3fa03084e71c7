#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/devices/device_kind.hpp"
#include "core/devices/order_mode.hpp"
#include "core/enums.hpp"
#include "core/inventory/queries.hpp"
#include "core/json/json.hpp"
#include "core/kitchen/kitchen_status.hpp"
#include "core/kitchen/queries.hpp"
#include "core/kitchen/when_closed.hpp"
#include "core/menu/queries.hpp"
#include "core/menu/records.hpp"
#include "core/orders/discount_records.hpp"
#include "core/orders/order_enums.hpp"
#include "core/orders/queries.hpp"
#include "core/orders/records.hpp"
#include "core/orders/send_results.hpp"
#include "core/payments/records.hpp"
#include "core/printers/printer_kind.hpp"
#include "core/reports/queries.hpp"
#include "core/service_requests/queries.hpp"
#include "core/service_requests/service_enums.hpp"
#include "core/settings/records.hpp"
#include "core/shifts/cash_kind.hpp"
#include "core/shifts/queries.hpp"
#include "core/staff/queries.hpp"
#include "core/staff/role.hpp"
#include "record_rows.hpp"

// Expected records name only the members that matter; the rest keep their initial values.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Query-string records, the texts of every enumeration, the send and accept answers, and a few
// schemas of the API document.
namespace kelpo::core::testing {
namespace {

const std::string kQuery = "Failed to deserialize query string: ";

TEST(QueryRecords, ReadEveryFilter) {
  run_rows({
      query_reads<OrderListQuery>("", {}),
      query_reads<OrderListQuery>("status=paid&limit=-5&_=1&_=2", {OrderStatus::Paid, -5}),
      query_fails<OrderListQuery>("status=PAID",
                                  kQuery + "status: unknown variant `PAID`, expected one of "
                                           "`open`, `paid`, `voided`, `merged`"),
      query_fails<OrderListQuery>("status=", kQuery + "status: unknown variant ``, expected one "
                                                      "of `open`, `paid`, `voided`, `merged`"),
      query_reads<ServiceRequestQuery>("status=pending&limit=600", {ServiceStatus::Pending, 600}),
      query_fails<ServiceRequestQuery>("status=Pending",
                                       kQuery + "status: unknown variant `Pending`, expected one "
                                                "of `pending`, `accepted`, `dismissed`"),
      query_reads<AuditQuery>("before=1700000000000", {1700000000000, std::nullopt}),
      query_fails<AuditQuery>("limit=", kQuery + "limit: cannot parse integer from empty string"),
      query_fails<AuditQuery>("limit=1&limit=2", kQuery + "duplicate field `limit`"),
      query_reads<PhotoQuery>("v=3&size=thumb", {3, "thumb"}),
      query_reads<PhotoQuery>("size=THUMB", {std::nullopt, "THUMB"}),
      query_fails<PhotoQuery>("v=x", kQuery + "v: invalid digit found in string"),
      query_reads<ShiftListQuery>("limit=0", {0}),
      query_reads<KitchenQuery>("stationId=", {""}),
      query_reads<KitchenQuery>("stationId=a%20b+c", {"a b c"}),
      query_reads<RangeQuery>("from=10&to=10", {10, 10}),
      query_fails<RangeQuery>("from=10", kQuery + "missing field `to`"),
      query_fails<RangeQuery>("", kQuery + "missing field `from`"),
      query_fails<RangeQuery>("from=1&to=9223372036854775808",
                              kQuery + "to: number too large to fit in target type"),
      query_reads<RangeKindQuery>("kind=Orders&from=1&to=2", {1, 2, "Orders"}),
      query_fails<RangeKindQuery>("from=1&to=2", kQuery + "missing field `kind`"),
      query_reads<MovementQuery>("ingredientId=i1&before=5&limit=20", {"i1", 5, 20}),
      query_fails<MovementQuery>("before=+", kQuery + "before: invalid digit found in string"),
  });
}

// Checks an enumeration's component name and texts, in declared order, and that each text
// reads to its value and is written back as itself in JSON, in `to_text` and through `parse`.
template <class E>
void expect_texts(std::string_view name, const std::vector<std::string_view>& texts) {
  SCOPED_TRACE(name);
  EXPECT_EQ(json::descriptor<E>.name, name);
  const auto names = enum_names<E>();
  ASSERT_EQ(std::vector<std::string_view>(names.begin(), names.end()), texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto value = static_cast<E>(i);
    const std::string quoted = "\"" + std::string(texts[i]) + "\"";
    EXPECT_EQ(json::write(value), quoted);
    EXPECT_EQ(json::read<E>(quoted), value);
    EXPECT_EQ(to_text(value), texts[i]);
    EXPECT_EQ(parse<E>(texts[i]), value);
  }
}

TEST(EnumerationTexts, EveryEnumerationDeclaredOnce) {
  expect_texts<OrderType>("OrderType", {"dine_in", "takeout", "delivery"});
  expect_texts<OrderStatus>("OrderStatus", {"open", "paid", "voided", "merged"});
  expect_texts<CashKind>("CashKind", {"in", "out"});
  expect_texts<Schedule>("Schedule", {"off", "daily", "hourly"});
  expect_texts<Change>("Change", {"remove", "extra"});
  expect_texts<KitchenStatus>("KitchenStatus", {"new", "preparing", "ready"});
  expect_texts<Method>("Method", {"cash", "card"});
  expect_texts<PrinterKind>("PrinterKind", {"network", "device", "bluetooth"});
  expect_texts<ServiceKind>("ServiceKind", {"order", "call", "bill"});
  expect_texts<ServiceStatus>("ServiceStatus", {"pending", "accepted", "dismissed"});
  expect_texts<OrderMode>("OrderMode", {"confirm", "kitchen"});
  expect_texts<WhenClosed>("WhenClosed", {"reroute", "hide"});
  expect_texts<DiscountKind>("Kind", {"percent", "fixed"});
  expect_texts<DeductOn>("DeductOn", {"sent", "paid"});
  expect_texts<StockPolicy>("StockPolicy", {"allow_negative", "warn", "block"});
  expect_texts<VoidMadeDefault>("VoidMadeDefault", {"ask", "waste", "return"});
  expect_texts<BaseUnit>("Unit", {"g", "ml", "pc"});
  expect_texts<Role>("Role", {"owner", "manager", "cashier", "waiter", "kitchen"});
  expect_texts<DeviceKind>("DeviceKind", {"register", "kds", "mobile", "table"});
}

TEST(EnumerationTexts, UnknownMarkersAreWrittenAsNoneButNeverRead) {
  EXPECT_EQ(json::write(Role::None), R"("none")");
  EXPECT_EQ(json::to_json(DeviceKind::None), json::Json("none"));
  EXPECT_EQ(to_text(Role::None), "none");  // the log form
  EXPECT_FALSE(parse<Role>("none").has_value());
  EXPECT_FALSE(parse<DeviceKind>("none").has_value());
  EXPECT_FALSE(json::read<Role>(R"("none")").has_value());
  EXPECT_EQ(json::to_compact(json::schema<Role>()),
            R"({"type":"string","enum":["owner","manager","cashier","waiter","kitchen"]})");
  // An optional member without a value is written as null, never left out.
  EXPECT_EQ(json::write(InventorySettingsPatch{.stock_policy = StockPolicy::Warn}),
            R"({"enabled":null,"deductOn":null,"stockPolicy":"warn","auto86":null,)"
            R"("voidMadeDefault":null,"lowStockAlerts":null})");
}

// A stand-in for the order, which its own module describes.
struct Order {
  std::string id;
  OrderStatus status = OrderStatus::Open;
  bool operator==(const Order&) const = default;
};
constexpr auto describe(json::For<Order>) {
  return json::record<Order>("Order", json::field("id", &Order::id),
                             json::field("status", &Order::status));
}
TEST(SendResults, WrittenInDeclaredOrderWithEveryMember) {
  const PrintFailure grill{"p1", "Grill \"2\"\\\n", "timeout", "The printer did not answer."};
  const SendResult<Order> sent{{"o1", OrderStatus::Open}, {"i1", "i2"}, {}, {grill}};
  EXPECT_EQ(json::write(sent),
            R"({"order":{"id":"o1","status":"open"},"sentItemIds":["i1","i2"],"eightySixed":[],)"
            R"("printErrors":[{"printerId":"p1","printerName":"Grill \"2\"\\\n","code":"timeout",)"
            R"("message":"The printer did not answer."}]})");
  EXPECT_EQ(json::write(SendResult<Order>{{"o2"}, {}, {"prod-9"}, {}}),
            R"({"order":{"id":"o2","status":"open"},"sentItemIds":[],"eightySixed":["prod-9"],)"
            R"("printErrors":[]})");

  // The generic form inside an error's details lists the members by name.
  EXPECT_EQ(json::to_compact(json::to_json(grill)),
            R"({"code":"timeout","message":"The printer did not answer.","printerId":"p1",)"
            R"("printerName":"Grill \"2\"\\\n"})");
}

std::string part(const json::Json& schema, std::string_view property) {
  const json::Json* found = schema.find("properties")->find(property);
  return found ? json::to_compact(*found) : "<none>";
}

std::string description(const json::Json& schema) {
  const json::Json* found = schema.find("description");
  return found ? json::to_compact(*found) : "<none>";
}

TEST(RecordSchemas, SpotChecks) {
  const json::Json patch = json::schema<ProductPatch>();
  EXPECT_EQ(patch.find("required"), nullptr);
  EXPECT_EQ(json::to_compact(*patch.find("description")),
            R"("Partial update. For nullable fields, `null` clears and omitting keeps.")");
  EXPECT_EQ(part(patch, "stationId"),
            R"({"type":["string","null"],"description":"`null` = use the category's work area."})");
  EXPECT_EQ(part(patch, "available"), R"({"type":["boolean","null"]})");

  const json::Json payment = json::schema<PaymentInput>();
  EXPECT_EQ(json::to_compact(*payment.find("required")), R"(["method"])");
  EXPECT_EQ(part(payment, "method"), R"({"$ref":"#/components/schemas/Method"})");
  EXPECT_EQ(part(payment, "itemIds"), R"({"type":"array","items":{"type":"string"}})");

  EXPECT_EQ(json::to_compact(json::schema<OrderLineInput>()),
            R"({"allOf":[{"$ref":"#/components/schemas/CartLine"},{"type":"object","properties":)"
            R"({"itemId":{"type":["string","null"],"description":"Existing line to keep/update; )"
            R"(omit for a new line."}}}],"description":"A line when saving an order. `item_id` )"
            R"(refers to an existing line."})");
  EXPECT_EQ(json::to_compact(json::schema<DiscountKind>()),
            R"({"type":"string","enum":["percent","fixed"]})");

  // The cart records carry their texts in the published document.
  EXPECT_EQ(description(json::schema<CartLine>()), R"("One line as the register sends it.")");
  EXPECT_EQ(json::to_compact(json::schema<OptionPick>()),
            R"({"type":"object","description":"A picked option of a choice group.",)"
            R"("required":["lineId"],"properties":{"extra":{"type":"boolean","description":)"
            R"("Extra of this option (\"doble proteína\")."},"lineId":{"type":"string"}}})");
  EXPECT_EQ(json::to_compact(json::schema<IngredientChange>()),
            R"({"type":"object","description":"A Sin/Extra choice on a base line, by )"
            R"(ingredient.","required":["ingredientId","change"],"properties":{"change":{"$ref":)"
            R"("#/components/schemas/Change"},"ingredientId":{"type":"string"}}})");

  // The order and void bodies carry theirs too.
  EXPECT_EQ(description(json::schema<OrderInput>()),
            R"("Creates an open order, or replaces an open order's details and unsent lines.")");
  const json::Json void_input = json::schema<VoidInput>();
  EXPECT_EQ(description(void_input), R"("Voiding an item or a whole order.")");
  EXPECT_EQ(part(void_input, "wasMade"),
            R"({"type":["boolean","null"],"description":"Was it already made? Made items count )"
            R"(as waste; others return to\nstock. Omit to use `inventory.void_made_default` )"
            R"((required when that\nis \"ask\" and the item was sent to the kitchen)."})");

  json::SchemaList list;
  json::schemas<OrderInput>(list);
  std::vector<std::string> names;
  for (const auto& [name, schema] : list) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"OrderType", "Customer", "OrderLineInput", "CartLine",
                                             "OptionPick", "IngredientChange", "Change"}));
}

}  // namespace
}  // namespace kelpo::core::testing

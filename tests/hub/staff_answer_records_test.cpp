#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/schema.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "core/staff/audit.hpp"
#include "core/staff/records.hpp"
#include "hub/routes/staff_records.hpp"

namespace kelpo::hub {
namespace {

using core::Permission;
using core::Role;
namespace json = core::json;

template <class T>
std::string schema_text() {
  return json::to_compact(json::schema<T>());
}

template <class T>
std::string brought() {
  json::SchemaList list;
  json::schemas<T>(list);
  std::string names;
  for (const auto& [name, schema] : list) names += name + " ";
  return names;
}

const core::Staff kAna{"s-1", "Ana", Role::Cashier, true, "st-bar", "Bar", 100, 200};

TEST(StaffAnswerRecords, WrittenInDeclaredOrderWithNulls) {
  EXPECT_EQ(json::write(kAna),
            R"({"id":"s-1","name":"Ana","role":"cashier","active":true,"stationId":"st-bar",)"
            R"("stationName":"Bar","createdAt":100,"updatedAt":200})");
  // The event payload form sorts the members by name.
  EXPECT_EQ(json::to_compact(json::to_json(kAna)),
            R"({"active":true,"createdAt":100,"id":"s-1","name":"Ana","role":"cashier",)"
            R"("stationId":"st-bar","stationName":"Bar","updatedAt":200})");

  // A stored role the program does not know shows as "none" and holds no permission.
  const core::Staff damaged{"s-2", "Bo", Role::None, true, std::nullopt, std::nullopt, 1, 1};
  EXPECT_EQ(json::write(NewSession{"t", 9, damaged, {}}),
            R"({"token":"t","expiresAt":9,"staff":{"id":"s-2","name":"Bo","role":"none",)"
            R"("active":true,"stationId":null,"stationName":null,"createdAt":1,"updatedAt":1},)"
            R"("permissions":[]})");
  EXPECT_EQ(
      json::write(SessionInfo{kAna, {Permission::take_orders, Permission::use_kitchen}}),
      R"({"staff":)" + json::write(kAna) + R"(,"permissions":["take_orders","use_kitchen"]})");

  EXPECT_EQ(json::write(std::vector<StaffTile>{{"s-1", "Ana", Role::Owner, 4},
                                               {"s-2", "Bo", Role::None, std::nullopt}}),
            R"([{"id":"s-1","name":"Ana","role":"owner","pinLength":4},)"
            R"({"id":"s-2","name":"Bo","role":"none","pinLength":null}])");
  EXPECT_EQ(json::write(OverrideGrant{"tok", 5, "m-1", "Mia"}),
            R"({"overrideToken":"tok","expiresAt":5,"approverId":"m-1","approverName":"Mia"})");

  json::Json details = json::Json::object();
  details["permission"] = "refund";
  const core::AuditEntry entry{.id = "a-1",
                               .action = "override.granted",
                               .approved_by = "m-1",
                               .details = details,
                               .created_at = 7};
  EXPECT_EQ(json::write(entry),
            R"({"id":"a-1","action":"override.granted","staffId":null,"staffName":null,)"
            R"("approvedBy":"m-1","approverName":null,"entity":null,"entityId":null,)"
            R"("details":{"permission":"refund"},"createdAt":7})");
}

TEST(StaffAnswerRecords, SchemasAsPublished) {
  const std::string_view r = "#/components/schemas/";
  const auto ref = [&](std::string_view name) {
    return R"({"$ref":")" + std::string(r) + std::string(name) + R"("})";
  };
  EXPECT_EQ(schema_text<core::Staff>(),
            R"({"type":"object","description":"A staff member as the API exposes it (never the )"
            R"(PIN hash).","required":["id","name","role","active","createdAt","updatedAt"],)"
            R"("properties":{"active":{"type":"boolean"},"createdAt":{"type":"integer",)"
            R"("format":"int64"},"id":{"type":"string"},"name":{"type":"string"},"role":)" +
                ref("Role") +
                R"(,"stationId":{"type":["string","null"],"description":"The work area they )"
                R"(work in: their POS also shows its screen (and\nthey may mark its tickets, )"
                R"(whatever their role)."},"stationName":{"type":["string","null"]},)"
                R"("updatedAt":{"type":"integer","format":"int64"}}})");
  EXPECT_EQ(schema_text<StaffTile>(),
            R"({"type":"object","description":"What the lock screen shows: who can sign in on )"
            R"(this device.","required":["id","name","role"],"properties":{"id":{"type":)"
            R"("string"},"name":{"type":"string"},"pinLength":{"type":["integer","null"],)"
            R"("format":"int64","description":"How many digits their PIN has (4)"
            "\xe2\x80\x93"
            R"(6), so the keypad shows exactly that\nmany and signs in on the last one. )"
            R"(`null` until known (PINs set\nbefore this was recorded): show 6 and an OK )"
            R"(key."},"role":)" +
                ref("Role") + "}}");
  EXPECT_EQ(schema_text<NewSession>(),
            R"({"type":"object","required":["token","expiresAt","staff","permissions"],)"
            R"("properties":{"expiresAt":{"type":"integer","format":"int64"},"permissions":)"
            R"({"type":"array","items":)" +
                ref("Permission") + R"(},"staff":)" + ref("Staff") +
                R"(,"token":{"type":"string","description":"Send as `X-Staff-Session` on )"
                R"(later requests."}}})");
  EXPECT_EQ(schema_text<OverrideGrant>(),
            R"({"type":"object","required":["overrideToken","expiresAt","approverId",)"
            R"("approverName"],"properties":{"approverId":{"type":"string"},"approverName":)"
            R"({"type":"string"},"expiresAt":{"type":"integer","format":"int64"},)"
            R"("overrideToken":{"type":"string","description":"Send as `X-Override-Token` )"
            R"(with the action. Single use."}}})");
  EXPECT_EQ(schema_text<core::AuditEntry>(),
            R"({"type":"object","description":"One audit log line, with names resolved for )"
            R"(display.","required":["id","action","details","createdAt"],"properties":)"
            R"({"action":{"type":"string","description":"e.g. `staff.updated`, )"
            R"(`override.granted`, `drawer.opened`."},"approvedBy":{"type":["string",)"
            R"("null"],"description":"Manager who approved it with their PIN, if an override )"
            R"(was used."},"approverName":{"type":["string","null"]},"createdAt":{"type":)"
            R"("integer","format":"int64"},"details":{},"entity":{"type":["string","null"]},)"
            R"("entityId":{"type":["string","null"]},"id":{"type":"string"},"staffId":)"
            R"({"type":["string","null"]},"staffName":{"type":["string","null"]}}})");
  EXPECT_EQ(json::to_compact(*json::schema<Permission>().find("description")),
            R"("An action a staff member's role must allow. On a route that says so, a role\n)"
            R"(without it may still act once with a manager's override token\n)"
            R"((X-Override-Token), given for a manager's PIN.")");

  // What each record brings into the document, in order.
  EXPECT_EQ(brought<core::Staff>(), "Role ");
  EXPECT_EQ(brought<StaffTile>(), "Role ");
  EXPECT_EQ(brought<SessionInfo>(), "Staff Permission Role ");
  EXPECT_EQ(brought<NewSession>(), "Staff Permission Role ");
  EXPECT_EQ(brought<OverrideRequest>(), "Permission ");
  EXPECT_EQ(brought<OverrideGrant>(), "");
  EXPECT_EQ(brought<core::AuditEntry>(), "");
}

}  // namespace
}  // namespace kelpo::hub

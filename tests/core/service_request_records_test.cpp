#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "core/service_requests/accept_records.hpp"
#include "core/service_requests/records.hpp"

namespace kelpo::core::testing {
namespace {

std::string property(const json::Json& schema, std::string_view name) {
  const json::Json* found = schema.find("properties")->find(name);
  return found ? json::to_compact(*found) : "<none>";
}

// Every member is written, in the record's order, a missing one as null; the accept answer
// places the request, the order or null, and the failed printers.
TEST(ServiceRequestRecords, WrittenWholeInDeclaredOrder) {
  ServiceRequest request{.id = "r1",
                         .table_id = "t1",
                         .table_name = "Mesa 1",
                         .kind = ServiceKind::Call,
                         .status = ServiceStatus::Accepted,
                         .created_at = 5,
                         .handled_at = 9,
                         .handled_by = "s1",
                         .handled_by_name = "Ana"};
  const std::string written =
      R"({"id":"r1","tableId":"t1","tableName":"Mesa 1","kind":"call","lines":[],"items":[],)"
      R"("note":null,"covers":null,"status":"accepted","deviceId":null,"deviceName":null,)"
      R"("orderId":null,"sent":false,"createdAt":5,"handledAt":9,"handledBy":"s1",)"
      R"("handledByName":"Ana"})";
  EXPECT_EQ(json::write(request), written);
  EXPECT_EQ(json::write(AcceptResult{request, std::nullopt, {}}),
            R"({"request":)" + written + R"(,"order":null,"printErrors":[]})");

  const PrintFailure off{"p1", "Grill", "unreachable", "The printer did not answer."};
  const AcceptResult sent{request, Order{.id = "o3"}, {off}};
  const std::string text = json::write(sent);
  EXPECT_TRUE(text.starts_with(R"({"request":{"id":"r1",)"));
  EXPECT_NE(text.find(R"(,"order":{"id":"o3",)"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"(,"printErrors":[{"printerId":"p1","printerName":"Grill",)"
                             R"("code":"unreachable","message":"The printer did not answer."}]})"));
}

// The published schemas carry their texts: the nullable order's description on its reference,
// the input's two-line texts, the display item's description with its multiplication sign.
TEST(ServiceRequestRecords, SchemasCarryTheirTexts) {
  const json::Json accept = json::schema<AcceptResult>();
  EXPECT_EQ(json::to_compact(*accept.find("required")), R"(["request","printErrors"])");
  EXPECT_EQ(property(accept, "order"),
            R"({"oneOf":[{"$ref":"#/components/schemas/Order","description":"`order` requests: )"
            R"(the table's order with the new lines."},{"type":"null"}]})");
  EXPECT_EQ(property(accept, "printErrors"),
            R"({"type":"array","items":{"$ref":"#/components/schemas/PrintFailure"},)"
            R"("description":"Kitchen printers that failed (when the lines were sent)."})");

  const json::Json request = json::schema<ServiceRequest>();
  EXPECT_EQ(json::to_compact(*request.find("required")),
            R"(["id","tableId","tableName","kind","lines","items","status","sent","createdAt"])");
  EXPECT_EQ(property(request, "handledBy"),
            R"({"type":["string","null"],"description":"Staff who accepted or dismissed it )"
            R"((`null` if automatic)."})");

  const json::Json input = json::schema<ServiceRequestInput>();
  EXPECT_EQ(json::to_compact(*input.find("required")), R"(["kind"])");
  EXPECT_EQ(json::to_compact(*input.find("description")), R"("`POST /service-requests`.")");
  EXPECT_EQ(property(input, "tableId"),
            R"({"type":["string","null"],"description":"Staff only: which table. A tablet )"
            R"(always asks for its own table\n(a different `tableId` is refused)."})");
  EXPECT_EQ(json::to_compact(*json::schema<RequestItem>().find("description")),
            "\"One dish in an order request, ready to show (\\\"2 \xc3\x97 Huevos, Sin "
            "cebolla\\\").\"");
}

}  // namespace
}  // namespace kelpo::core::testing

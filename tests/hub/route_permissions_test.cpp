#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/enums.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "core/staff/permissions.hpp"
#include "core/staff/role.hpp"
#include "hub/api/openapi/document.hpp"
#include "hub/routes/route_table.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

// Who may call a route, as the API's own account of each route states it.
enum class Caller {
  anyone,           // no device token
  device,           // a device token, no staff session
  screen_or_staff,  // a station screen or table tablet as it is, anyone else signed in
  staff,            // a live staff session
  header_only,      // the session header is read by the handler, never required (signing out)
};

struct Want {
  Caller caller = Caller::staff;
  // The permission the route declares; its refusal comes before the handler runs.
  const char* permission = nullptr;
  bool overridable = false;  // a manager's one-time approval may stand in for it
  // A permission the handler itself asks of a signed-in caller (screens go without one).
  const char* handler_permission = nullptr;
};

constexpr Want anyone{Caller::anyone};
constexpr Want device{Caller::device};
constexpr Want screen{Caller::screen_or_staff};
constexpr Want signed_in{Caller::staff};
constexpr Want needs(const char* permission) { return Want{Caller::staff, permission}; }
constexpr Want approvable(const char* permission) { return Want{Caller::staff, permission, true}; }
constexpr Want screen_then(const char* permission) {
  return Want{Caller::screen_or_staff, nullptr, false, permission};
}

struct Row {
  Method method;
  const char* path;
  Want want;
};

constexpr Method GET = Method::get, POST = Method::post, PUT = Method::put, PATCH = Method::patch,
                 DELETE = Method::delete_;

// Every route of the API (the realtime socket is served beside the router, not by it), in the
// order the API's route table lists them, each with the access its domain gives it. Where a route
// accepts both a role holding one permission and an approval of another (the shift report and
// its printing: `view_reports`, or else `close_shift` or its approval), the route declares the
// second: every role holding `view_reports` also holds `close_shift`.
const std::vector<Row>& expected_routes() {
  static const std::vector<Row> rows = {
      {GET, "/health", anyone},
      {GET, "/openapi.json", anyone},
      {POST, "/pair", anyone},
      {GET, "/setup", device},
      {POST, "/setup", device},
      {GET, "/staff/directory", device},
      {POST, "/sessions", device},
      {POST, "/sessions/screen", needs("use_kitchen")},
      {GET, "/sessions/current", signed_in},
      {DELETE, "/sessions/current", Want{Caller::header_only}},
      {GET, "/staff", needs("manage_staff")},
      {POST, "/staff", needs("manage_staff")},
      {PATCH, "/staff/{id}", needs("manage_staff")},
      {DELETE, "/staff/{id}", needs("manage_staff")},
      {POST, "/overrides", signed_in},
      {POST, "/drawer/open", approvable("open_drawer")},
      {GET, "/audit", needs("view_reports")},
      {GET, "/menu", screen},
      {POST, "/orders/quote", needs("take_orders")},
      {GET, "/orders", signed_in},
      {POST, "/orders", needs("take_orders")},
      {GET, "/orders/{id}", signed_in},
      {PUT, "/orders/{id}", needs("take_orders")},
      {POST, "/orders/{id}/send", needs("take_orders")},
      {POST, "/orders/{id}/merge", needs("take_orders")},
      {POST, "/orders/{id}/payments", needs("take_payments")},
      {POST, "/orders/{id}/discounts", approvable("apply_discounts")},
      {POST, "/orders/{id}/items/{itemId}/void", approvable("void_items")},
      {POST, "/orders/{id}/void", approvable("void_items")},
      {POST, "/payments/{id}/refunds", approvable("refund")},
      {POST, "/orders/{id}/receipt", needs("take_orders")},
      {GET, "/shifts", needs("view_reports")},
      {POST, "/shifts", needs("open_shift")},
      {GET, "/shifts/current", signed_in},
      {POST, "/shifts/{id}/cash-movements", needs("open_shift")},
      {GET, "/shifts/{id}/report", approvable("close_shift")},
      {POST, "/shifts/{id}/report/print", approvable("close_shift")},
      {POST, "/shifts/{id}/close", approvable("close_shift")},
      {GET, "/backups", needs("manage_settings")},
      {POST, "/backups", needs("manage_settings")},
      {POST, "/backups/restore", needs("manage_settings")},
      {PUT, "/settings/backup", needs("manage_settings")},
      {GET, "/plugins", needs("manage_settings")},
      {PATCH, "/plugins/{id}", needs("manage_settings")},
      {POST, "/plugins/{id}/connect", needs("manage_settings")},
      {DELETE, "/plugins/{id}/connect", needs("manage_settings")},
      {POST, "/plugins/{id}/disconnect", needs("manage_settings")},
      {GET, "/plugins/{id}/dead-letters", needs("manage_settings")},
      {DELETE, "/plugins/{id}/dead-letters/{letterId}", needs("manage_settings")},
      {GET, "/online-orders", needs("take_orders")},
      {POST, "/online-orders/{id}/accept", needs("take_orders")},
      {POST, "/online-orders/{id}/reject", needs("take_orders")},
      {GET, "/printers", signed_in},
      {POST, "/printers", needs("manage_settings")},
      {GET, "/printers/status", signed_in},
      {GET, "/printers/bluetooth", needs("manage_settings")},
      {PUT, "/printers/{id}", needs("manage_settings")},
      {DELETE, "/printers/{id}", needs("manage_settings")},
      {POST, "/printers/{id}/test", needs("manage_settings")},
      {GET, "/settings/receipt", signed_in},
      {PUT, "/settings/receipt", needs("manage_settings")},
      {GET, "/floor", signed_in},
      {POST, "/areas", needs("manage_menu")},
      {PATCH, "/areas/{id}", needs("manage_menu")},
      {DELETE, "/areas/{id}", needs("manage_menu")},
      {POST, "/tables", needs("manage_menu")},
      {PATCH, "/tables/{id}", needs("manage_menu")},
      {DELETE, "/tables/{id}", needs("manage_menu")},
      {POST, "/tables/{id}/join", needs("take_orders")},
      {POST, "/tables/{id}/split", needs("take_orders")},
      {POST, "/categories", needs("manage_menu")},
      {PATCH, "/categories/{id}", needs("manage_menu")},
      {DELETE, "/categories/{id}", needs("manage_menu")},
      {POST, "/products", needs("manage_menu")},
      {POST, "/products/page", needs("manage_menu")},
      {PATCH, "/products/{id}", needs("manage_menu")},
      {DELETE, "/products/{id}", needs("manage_menu")},
      {GET, "/products/{id}/page", needs("manage_menu")},
      {PUT, "/products/{id}/page", needs("manage_menu")},
      {POST, "/products/{id}/duplicate", needs("manage_menu")},
      {GET, "/products/{id}/photo", screen},
      {PUT, "/products/{id}/photo", needs("manage_menu")},
      {DELETE, "/products/{id}/photo", needs("manage_menu")},
      {GET, "/settings/inventory", signed_in},
      {PATCH, "/settings/inventory", needs("manage_settings")},
      {GET, "/ingredients", needs("manage_inventory")},
      {POST, "/ingredients", needs("manage_inventory")},
      {GET, "/devices", needs("manage_staff")},
      {GET, "/devices/me", device},
      // The tablet's own routes: its device token, and the handler turns away any other kind.
      {PATCH, "/devices/me", device},
      {GET, "/devices/me/order", device},
      {POST, "/devices/me/manager-pin", device},
      {POST, "/devices/me/unpair", device},
      {GET, "/service-requests", needs("take_orders")},
      {POST, "/service-requests", screen_then("take_orders")},
      {POST, "/service-requests/{id}/accept", needs("take_orders")},
      {POST, "/service-requests/{id}/dismiss", needs("take_orders")},
      {GET, "/kitchen", screen_then("use_kitchen")},
      {POST, "/kitchen/items", screen_then("use_kitchen")},
      {POST, "/devices/pairing-code", needs("manage_staff")},
      {DELETE, "/devices/pairing-code", needs("manage_staff")},
      {PATCH, "/devices/{id}", needs("manage_staff")},
      {DELETE, "/devices/{id}", needs("manage_staff")},
      {GET, "/stations", screen},
      {POST, "/stations", needs("manage_menu")},
      {PATCH, "/stations/{id}", needs("manage_menu")},
      {DELETE, "/stations/{id}", needs("manage_menu")},
      {POST, "/stations/{id}/open", needs("manage_menu")},
      {POST, "/stations/{id}/close", needs("manage_menu")},
      {GET, "/ingredient-categories", needs("manage_inventory")},
      {POST, "/ingredient-categories", needs("manage_inventory")},
      {PATCH, "/ingredient-categories/{id}", needs("manage_inventory")},
      {DELETE, "/ingredient-categories/{id}", needs("manage_inventory")},
      {POST, "/inventory/purchases", needs("manage_inventory")},
      {POST, "/inventory/counts", needs("manage_inventory")},
      {POST, "/inventory/waste", needs("manage_inventory")},
      {GET, "/inventory/movements", needs("manage_inventory")},
      {GET, "/reports/inventory/stock", needs("view_reports")},
      {GET, "/reports/inventory/usage", needs("view_reports")},
      {GET, "/reports/food-cost", needs("view_reports")},
      {GET, "/reports/sales", needs("view_reports")},
      {GET, "/reports/sales/export", needs("view_reports")},
      {GET, "/reports/dashboard", needs("view_reports")},
      {PATCH, "/ingredients/{id}", needs("manage_inventory")},
      {DELETE, "/ingredients/{id}", needs("manage_inventory")},
      {POST, "/tax-rates", needs("manage_settings")},
      {PATCH, "/tax-rates/{id}", needs("manage_settings")},
      {DELETE, "/tax-rates/{id}", needs("manage_settings")},
  };
  return rows;
}

// What each role holds, from the role matrix (whose own test pins it); nobody here has a work
// area.
const std::map<std::string, std::set<std::string>>& held_by_role() {
  static const std::map<std::string, std::set<std::string>> held = [] {
    std::map<std::string, std::set<std::string>> out;
    // Every role a member can hold: those before `None`, which holds nothing.
    for (int r = 0; r < static_cast<int>(core::Role::None); ++r) {
      const auto role = static_cast<core::Role>(r);
      auto& permissions = out[std::string(core::to_text(role))];
      for (const core::Permission permission : core::kAllPermissions) {
        if (core::role_allows(role, permission)) {
          permissions.insert(std::string(core::to_text(permission)));
        }
      }
    }
    return out;
  }();
  return held;
}

Caller caller_of(const Access& access) {
  if (!access.device) return Caller::anyone;
  switch (access.staff) {
    case StaffNeed::none:
      return Caller::device;
    case StaffNeed::screen_or_staff:
      return Caller::screen_or_staff;
    case StaffNeed::required:
      return Caller::staff;
    case StaffNeed::header_only:
      return Caller::header_only;
  }
  return Caller::anyone;
}

std::string name_of(const Row& row) {
  return std::string(method_text(row.method)) + " " + row.path;
}

TEST(RoutePermissions, EveryRouteDeclaresTheAccessItsDomainGivesIt) {
  const auto table = routes::route_table();
  std::map<std::string, const Route*> declared;
  for (const Route& route : table->routes()) {
    declared[std::string(method_text(route.method)) + " " + route.path] = &route;
  }
  std::set<std::string> listed;
  for (const Row& row : expected_routes()) {
    const std::string name = name_of(row);
    listed.insert(name);
    const auto found = declared.find(name);
    if (found == declared.end()) {
      ADD_FAILURE() << name << " is not served";
      continue;
    }
    const Access& access = found->second->access;
    EXPECT_EQ(caller_of(access), row.want.caller) << name;
    const std::string permission =
        access.permission ? std::string(core::to_text(*access.permission)) : "none";
    EXPECT_EQ(permission, row.want.permission ? row.want.permission : "none") << name;
    EXPECT_EQ(access.override_allowed, row.want.overridable) << name;
  }
  for (const auto& [name, route] : declared) {
    EXPECT_TRUE(listed.contains(name)) << name << " is served but has no documented access";
  }
}

// The smallest request body the JSON reader takes for a schema of the API document: every
// required member with a value of its type, so that what answers is the check after the reader.
Json smallest_value(const Json& schema, const Json& components) {
  if (const Json* ref = schema.find("$ref")) {
    const std::string name = ref->as_string().substr(std::string("#/components/schemas/").size());
    return smallest_value(*components.find(name), components);
  }
  if (const Json* choices = schema.find("oneOf"))
    return smallest_value(choices->as_array()[0], components);
  if (const Json* values = schema.find("enum")) return values->as_array()[0];
  std::string type = "object";
  if (const Json* t = schema.find("type")) {
    type = t->is_string() ? t->as_string() : t->as_array()[0].as_string();
  }
  if (type == "string") return Json("x");
  if (type == "integer" || type == "number") return Json(1);
  if (type == "boolean") return Json(false);
  if (type == "array") return Json::array();
  if (type == "null") return Json(nullptr);
  Json object = Json::object();
  if (const Json* required = schema.find("required")) {
    for (const Json& member : required->as_array()) {
      object[member.as_string()] =
          smallest_value(*schema.find("properties")->find(member.as_string()), components);
    }
  }
  return object;
}

// The whole route table on a migrated store, with one signed-in member of each role, none of
// them assigned a work area. Requests come from the hub's own interface, which reaches every
// protected route, so what refuses them is the staff check alone.
class RouteRefusals : public testing::StaffHubTest {
 protected:
  void SetUp() override {
    StaffHubTest::SetUp();
    table_ = routes::route_table();
    rebuild_router();
    for (const auto& [role, held] : held_by_role())
      sessions_[role] = sign_in(add_staff(role, role));
    document_ = openapi::document(table_->routes());
  }

  // The route's request with every path parameter filled, the required query parameters given
  // and the smallest body its reader takes.
  Response ask(const Row& row, const std::string& session) {
    std::string method(method_text(row.method));
    for (char& ch : method) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const Json& operation = *document_.find("paths")->find(row.path)->find(method);
    const Json& components = *document_.find("components")->find("schemas");
    Call c{.method = row.method, .session = session};
    for (std::string_view rest = row.path; !rest.empty();) {
      const auto open = rest.find('{');
      c.path += rest.substr(0, open);
      if (open == std::string_view::npos) break;
      c.path += "x";
      rest = rest.substr(rest.find('}') + 1);
    }
    if (const Json* parameters = operation.find("parameters")) {
      for (const Json& p : parameters->as_array()) {
        if (p.find("in")->as_string() != "query" || !p.find("required")->as_bool()) continue;
        const Json value = smallest_value(*p.find("schema"), components);
        if (!c.query.empty()) c.query += "&";
        c.query += p.find("name")->as_string() + "=" +
                   (value.is_string() ? value.as_string() : core::json::to_compact(value));
      }
    }
    if (const Json* body = operation.find("requestBody")) {
      if (const Json* json = body->find("content")->find("application/json")) {
        c.body = core::json::to_compact(smallest_value(*json->find("schema"), components));
      }
    }
    // A filed request is checked for its kind before its filer: a staff call needs its table.
    if (std::string_view(row.path) == "/service-requests" && row.method == POST) {
      c.body = R"({"kind":"call","tableId":"x"})";
    }
    return call(c);
  }

  // A route that a manager's approval may stand in for checks its request and its order or
  // payment before the permission, so it is asked of a paid order with a body it takes.
  std::map<std::string, Call> approvable_requests() {
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Kelpo', 'USD', 2, 'UTC', 'en', 0, 1)");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) "
        "VALUES ('tea', 'c', 'Tea', 1000, 1, 1)");
    const std::string owner = sessions_.at("owner");
    exec(
        "INSERT INTO shift (id, number, opened_by, opening_float_cents, opened_at) "
        "SELECT 's1', 1, id, 0, 1 FROM staff WHERE name = 'owner'");
    const auto opened = call({.method = Method::post,
                              .path = "/orders",
                              .body = R"({"type":"takeout","lines":[{"productId":"tea",)"
                                      R"("quantity":2}]})",
                              .session = owner});
    EXPECT_EQ(opened.status, 201) << opened.body;
    const Json order = json(opened);
    const std::string id = order.find("id")->as_string();
    const std::string item = order.find("items")->as_array().at(0).find("id")->as_string();
    const auto paid = call({.method = Method::post,
                            .path = "/orders/" + id + "/payments",
                            .body = R"({"method":"cash","amountCents":500})",
                            .session = owner});
    EXPECT_EQ(paid.status, 201) << paid.body;
    const std::string payment = json(paid).find("payment")->find("id")->as_string();
    auto post = [](std::string path, std::string body) {
      return Call{.method = Method::post, .path = std::move(path), .body = std::move(body)};
    };
    return {
        {"/orders/{id}/discounts", post("/orders/" + id + "/discounts",
                                        R"({"kind":"fixed","value":100,"reason":"Regular"})")},
        {"/orders/{id}/items/{itemId}/void",
         post("/orders/" + id + "/items/" + item + "/void", R"({"reason":"Sent back"})")},
        {"/orders/{id}/void", post("/orders/" + id + "/void", R"({"reason":"Left"})")},
        {"/payments/{id}/refunds",
         post("/payments/" + payment + "/refunds", R"({"amountCents":100,"reason":"Cold"})")},
    };
  }

  std::map<std::string, std::string> sessions_;
  Json document_;
};

TEST_F(RouteRefusals, ARoleWithoutTheRoutesPermissionIsRefusedBeforeAnythingHappens) {
  const std::map<std::string, Call> approvable = approvable_requests();
  const auto events_before = scalar<std::int64_t>("SELECT COUNT(*) FROM event");
  for (const Row& row : expected_routes()) {
    const char* permission =
        row.want.permission ? row.want.permission : row.want.handler_permission;
    if (permission == nullptr) continue;
    for (const auto& [role, held] : held_by_role()) {
      if (held.contains(permission)) continue;
      const auto real = approvable.find(row.path);
      Response answer;
      if (real != approvable.end()) {
        Call c = real->second;
        c.session = sessions_.at(role);
        answer = call(c);
      } else {
        answer = ask(row, sessions_.at(role));
      }
      const std::string who = role + " at " + name_of(row);
      EXPECT_EQ(answer.status, 403) << who << ": " << answer.body;
      if (answer.status != 403) continue;
      const Json body = json(answer);
      const Json* error = body.find("error");
      ASSERT_NE(error, nullptr) << who;
      EXPECT_EQ(error->find("code")->as_string(), "forbidden") << who;
      const Json* details = error->find("details");
      ASSERT_NE(details, nullptr) << who << ": " << answer.body;
      EXPECT_EQ(details->find("permission")->as_string(), permission) << who;
      EXPECT_EQ(details->find("overridable") != nullptr, row.want.overridable) << who;
    }
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event"), events_before)
      << "a refused request changed something";
}

}  // namespace
}  // namespace kelpo::hub

// Every refusal the hub's frame gives an operation, asked of it through the hub's own router, is
// in the API document: its status among the operation's answers, and its error code named in
// that answer's description (a plain-text answer documented as plain text).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/staff/role.hpp"
#include "hub/api/auth.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/idempotency.hpp"
#include "hub/api/openapi/document.hpp"
#include "hub/routes/route_table.hpp"
#include "hub/store_seams.hpp"
#include "staff_hub_fixture.hpp"
#include "store/failing_disk.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

constexpr std::string_view kLocalToken = "local-token";

// One request an operation is asked, and why it is refused.
struct Ask {
  std::string why;
  bool from_network = false;  // a paired station screen
  bool token = true;
  bool session = true;
  const std::string* session_of = nullptr;  // another session than the owner's
  std::optional<std::string> key = "";      // empty: a key of its own
  std::optional<std::string> content_type;
  std::optional<std::string> body;
  std::string query;
  // The status the frame refuses it with, where the frame decides alone; otherwise it is refused
  // by whichever check meets it first (a route may check its caller before reading its body).
  std::optional<int> status = std::nullopt;
  // Whether it must be refused at all: with the disk failing, a route that does not reach the
  // store may still succeed.
  bool refused = true;
};

// The whole route table as the hub serves it, the device check on the head and the idempotency
// layer around it, on a store whose disk fails when the test says so.
class OpenApiRefusals : public testing::StaffHubTest {
 protected:
  void SetUp() override {
    disk_ = std::make_unique<store::testing::FailingDisk>();
    StaffHubTest::SetUp();
    connect_store_seams(*state_);
    state_->local_token = std::string(kLocalToken);
    // Every token of the network is a paired station screen's.
    state_->find_device = [](std::string_view, const std::optional<std::string>&) {
      return std::make_shared<const CurrentDevice>(CurrentDevice{.id = "d1", .kind = "kds"});
    };
    // Signed in on the hub's own interface, through the fixture's router.
    owner_ = sign_in(add_staff("Owner", "owner"));
    waiter_ = sign_in(add_staff("Wendy", "waiter"));
    kitchen_ = sign_in(add_staff("Kit", "kitchen"));
    table_ = routes::route_table();
    router_ = std::make_unique<Router>(table_, std::vector<HeadCheck>{auth::require_device(state_)},
                                       std::vector<Layer>{idempotency::layer(state_)}, state_);
    document_ = openapi::document(table_->routes());
  }
  void TearDown() override {
    disk_->fail(false);
    router_.reset();
    state_.reset();
  }

  Response send(const Route& route, const Ask& ask) {
    Request r;
    r.method = route.method;
    r.path = std::string(kApiPrefix);
    for (std::string_view rest = route.path; !rest.empty();) {
      const auto open = rest.find('{');
      r.path += rest.substr(0, open);
      if (open == std::string_view::npos) break;
      r.path += "x";
      rest = rest.substr(rest.find('}') + 1);
    }
    r.query = ask.query;
    r.from_network = ask.from_network;
    if (ask.token) r.headers.add("authorization", "Bearer " + std::string(kLocalToken));
    if (ask.session) r.headers.add("x-staff-session", ask.session_of ? *ask.session_of : owner_);
    if (ask.key) {
      r.headers.add("idempotency-key",
                    ask.key->empty() ? "key-" + std::to_string(++keys_) : *ask.key);
    }
    if (ask.content_type) r.headers.add("content-type", *ask.content_type);
    if (ask.body) r.body = *ask.body;
    return router_->handle(r);
  }

  static bool reads_session(const Route& route) {
    return route.access.staff == StaffNeed::required ||
           route.access.staff == StaffNeed::screen_or_staff;
  }

  // The requests that meet each of the frame's refusals the route's declaration implies.
  std::vector<Ask> asks_of(const Route& route, const Json& op) {
    std::vector<Ask> asks;
    const Access& access = route.access;
    if (access.device) {
      asks.push_back({.why = "no device token", .token = false, .status = 401});
      if (!access.kinds.contains(core::DeviceKind::Kds)) {
        asks.push_back({.why = "a kind it does not serve", .from_network = true, .status = 403});
      }
    }
    if (needs_idempotency_key(route)) {
      asks.push_back({.why = "no idempotency key", .key = std::nullopt, .status = 400});
    }
    if (reads_session(route))
      asks.push_back({.why = "no staff session", .session = false, .status = 401});
    const Json* body = op.find("requestBody");
    const bool json_body = body != nullptr && body->find("content")->find("application/json");
    if (json_body) {
      const std::string json = "application/json";
      asks.push_back({.why = "a body that is not JSON", .content_type = json, .body = "{"});
      asks.push_back(
          {.why = "a body not sent as JSON", .content_type = "text/plain", .body = "{}"});
      asks.push_back({.why = "a body of the wrong shape", .content_type = json, .body = "17"});
    }
    bool reads_query = false;
    if (const Json* params = op.find("parameters")) {
      for (const Json& p : params->as_array()) {
        if (p.find("in")->as_string() != "query") continue;
        reads_query = true;
        // Without the query a required parameter is missing; otherwise a number is not one.
        if (p.find("required")->as_bool()) {
          asks.push_back({.why = "a required query parameter missing"});
          break;
        }
        if (core::json::to_compact(*p.find("schema")).find("integer") != std::string::npos) {
          asks.push_back({.why = "a query value of the wrong form",
                          .query = p.find("name")->as_string() + "=x"});
          break;
        }
      }
    }
    // The permission is checked once the body or query is read, so only a route without either
    // meets it on a request that carries neither.
    if (access.permission && !json_body && !reads_query) {
      const bool waiter_may = core::role_allows(core::Role::Waiter, *access.permission);
      asks.push_back({.why = "a role without the permission",
                      .session_of = waiter_may ? &kitchen_ : &waiter_,
                      .status = 403});
    }
    return asks;
  }

  // Why `answer` is not as the operation's documented answers say, or nothing.
  static std::string undocumented(const Json& op, const Response& answer) {
    const Json* documented = op.find("responses")->find(std::to_string(answer.status));
    if (documented == nullptr)
      return "its status " + std::to_string(answer.status) + ": " + answer.body;
    const Json* content = documented->find("content");
    auto body = core::json::parse(answer.body);
    if (!body) {
      if (content == nullptr || content->find("text/plain") == nullptr) {
        return "its plain-text answer " + std::to_string(answer.status) + ": " + answer.body;
      }
      return {};
    }
    const Json* error = body->find("error");
    if (error == nullptr || answer.status < 400) return {};
    const std::string code(error->find("code")->as_string());
    const std::string_view description = documented->find("description")->as_string();
    // An error answer without a text of its own is the document's plain "not found".
    const bool named = description.find("`" + code + "`") != std::string::npos ||
                       (description.empty() && answer.status == 404 && code == "not_found");
    if (content == nullptr || content->find("application/json") == nullptr || !named) {
      return "its code `" + code + "` under " + std::to_string(answer.status) + ": " +
             std::string(description);
    }
    return {};
  }

  const Route& route_of(const std::string& path, const std::string& method) const {
    for (const auto& route : table_->routes()) {
      std::string name(method_text(route.method));
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      if (route.operation && name == method && openapi::document_path(route.path, nullptr) == path)
        return route;
    }
    ADD_FAILURE() << "no route for " << method << " " << path;
    return table_->routes().front();
  }

  std::unique_ptr<store::testing::FailingDisk> disk_;
  std::string owner_;
  std::string waiter_;
  std::string kitchen_;
  Json document_;
  int keys_ = 0;
};

TEST_F(OpenApiRefusals, EveryRefusalOfTheFrameIsDocumented) {
  std::vector<std::pair<const Json*, const Route*>> operations;
  for (const auto& item : document_.find("paths")->as_object()) {
    for (const auto& op : item.value.as_object()) {
      operations.emplace_back(&op.value, &route_of(item.name, op.name));
    }
  }
  std::map<std::string, int> asked;
  const auto check = [&](const Json& op, const Route& route, const Ask& ask) {
    const Response answer = send(route, ask);
    ++asked[ask.why];
    const std::string id(op.find("operationId")->as_string());
    if (ask.status) {
      EXPECT_EQ(answer.status, *ask.status) << id << " with " << ask.why << ": " << answer.body;
    } else if (ask.refused) {
      EXPECT_GE(answer.status, 400) << id << " with " << ask.why << ": " << answer.body;
    }
    const auto fault = undocumented(op, answer);
    EXPECT_EQ(fault, "") << id << " with " << ask.why << " documents no " << fault;
  };
  for (const auto& [op, route] : operations) {
    for (const auto& ask : asks_of(*route, *op)) check(*op, *route, ask);
    // The same key again with another body is another request.
    if (needs_idempotency_key(*route)) {
      Ask again{.why = "a key used for a different request",
                .key = "again-" + std::string(op->find("operationId")->as_string()),
                .content_type = "application/json",
                .body = "{",
                .status = 422};
      (void)send(*route, again);
      again.body = "17";
      check(*op, *route, again);
    }
  }
  // The handler's own answer to the owner naming something that does not exist, on a route
  // that takes no body (a body's own refusals come first otherwise).
  for (const auto& [op, route] : operations) {
    if (route->path.find('{') == std::string_view::npos || op->find("requestBody")) continue;
    check(
        *op, *route,
        {.why = "an id that names nothing", .content_type = "application/json", .refused = false});
  }
  // Every read and write of the store fails from here on.
  disk_->fail(true);
  for (const auto& [op, route] : operations) {
    // The frame reads the store first for a session or a key: its refusal is the disk's.
    const bool frame_reads =
        route->needs_store && (reads_session(*route) || needs_idempotency_key(*route));
    const Ask failing{.why = "the disk failing",
                      .status = frame_reads ? std::optional<int>(503) : std::nullopt,
                      .refused = false};
    check(*op, *route, failing);
  }
  // Each of the thirteen kinds of request met some operation.
  EXPECT_EQ(asked.size(), 13U);
}

}  // namespace
}  // namespace kelpo::hub

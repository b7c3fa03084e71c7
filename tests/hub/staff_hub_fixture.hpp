#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/id.hpp"
#include "core/json/value.hpp"
#include "core/staff/pin.hpp"
#include "core/staff/pin_attempts.hpp"
#include "core/staff/pin_hasher.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/router.hpp"
#include "hub/api/staff_auth.hpp"
#include "hub/state.hpp"
#include "store/direct_rows.hpp"
#include "store/read_view.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub::testing {

// A migrated store on a pinned clock, and a router carrying the session, staff, override and
// audit routes (and any a test adds). The device layer is a stand-in: a request names its paired
// device with "x-test-device" (of the kind in "x-test-kind", a register by default); without it
// the request is the hub's own interface.
class StaffHubTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kT0 = store::testing::kRowTime;
  static constexpr const char* kPin = "2580";
  static constexpr const char* kManagerPin = "13579";

  // Opens the store and builds the router with the staff routes and the test's own
  // (staff_hub_fixture.cpp, so that a test does not see those routes).
  void SetUp() override;

  // Extra routes a test adds beside the staff routes.
  virtual void add_routes(RouteTable&) {}

  void rebuild_router() {
    Layer device = [](Request& r, const Next& next) -> Response {
      if (auto id = r.headers.find("x-test-device")) {
        const auto kind = r.headers.find("x-test-kind").value_or("register");
        r.device = std::make_shared<CurrentDevice>(
            CurrentDevice{.id = std::string(*id), .kind = std::string(kind)});
      }
      return next(r);
    };
    router_ = std::make_unique<Router>(table_, std::vector<Layer>{device}, state_);
  }

  // The store as a handler reads it.
  store::ReadView store() const { return *state_->store; }
  // The store itself, for a test that writes past the routes or passes it on (a test that calls
  // it includes store/store.hpp).
  const store::Store& held_store() const { return *state_->store; }
  core::PinAttempts& pins() { return *state_->pin_attempts; }
  staff_auth::PinCheck pin_check() {
    return staff_auth::PinCheck{store(), pins(), *state_->pin_hasher, clock_.now_ms()};
  }

  // Argon2 is slow: each PIN is hashed once for the whole test program.
  static const std::string& hash_of(const std::string& pin) {
    static std::vector<std::pair<std::string, std::string>> cache;
    for (const auto& [p, h] : cache) {
      if (p == pin) return h;
    }
    cache.emplace_back(pin, core::pin::hash_pin(pin));
    return cache.back().second;
  }

  std::string add_staff(const std::string& name, const std::string& role,
                        const std::string& pin = kPin,
                        std::optional<std::string> station_id = std::nullopt) {
    return store::testing::insert_staff(
        *state_->store, name,
        {.role = role, .station_id = std::move(station_id), .pin_hash = hash_of(pin)});
  }
  std::string add_station(const std::string& name) {
    return store::testing::insert_station(*state_->store, name);
  }

  template <class... Args>
  void exec(std::string_view sql, const Args&... args) {
    store::testing::exec(*state_->store, sql, args...);
  }
  template <class T, class... Args>
  T scalar(std::string_view sql, const Args&... args) {
    return store::testing::scalar<T>(store(), sql, args...);
  }

  struct Call {
    Method method = Method::get;
    std::string path;
    std::optional<std::string> body = std::nullopt;
    std::optional<std::string> session = std::nullopt;
    std::optional<std::string> device = std::nullopt;
    std::optional<std::string> override_token = std::nullopt;
    std::string query = {};
    std::optional<std::string> kind = std::nullopt;  // of `device`; a register when absent
  };

  Response call(const Call& c) {
    Request r;
    r.method = c.method;
    r.path = std::string(kApiPrefix) + c.path;
    r.query = c.query;
    if (c.body) {
      r.headers.add("Content-Type", "application/json");
      r.body = *c.body;
    }
    if (c.session) r.headers.add("X-Staff-Session", *c.session);
    if (c.device) r.headers.add("x-test-device", *c.device);
    if (c.kind) r.headers.add("x-test-kind", *c.kind);
    if (c.override_token) r.headers.add("X-Override-Token", *c.override_token);
    return router_->handle(r);
  }

  static core::json::Json json(const Response& r) {
    auto value = core::json::parse(r.body);
    EXPECT_TRUE(value) << r.body;
    return value ? *value : core::json::Json();
  }

  // Signs in and answers the session token.
  std::string sign_in(const std::string& id, const std::string& pin = kPin,
                      std::optional<std::string> device = std::nullopt) {
    auto r = call({.method = Method::post,
                   .path = "/sessions",
                   .body = R"({"staffId":")" + id + R"(","pin":")" + pin + R"("})",
                   .device = device});
    EXPECT_EQ(r.status, 201) << r.body;
    const core::json::Json answer = json(r);
    auto token = answer.find("token");
    return token && token->is_string() ? token->as_string() : std::string();
  }

  static std::string error_code(const Response& r) {
    auto body = core::json::parse(r.body);
    if (!body || !body->find("error")) return {};
    return body->find("error")->find("code")->as_string();
  }

  core::ManualClock clock_{kT0};
  std::shared_ptr<core::pin::Hasher> hasher_ = std::make_shared<core::pin::Hasher>();
  std::shared_ptr<ServerState> state_;
  std::shared_ptr<RouteTable> table_;
  std::unique_ptr<Router> router_;

 private:
  store::testing::TempDir dir_;
};

}  // namespace kelpo::hub::testing

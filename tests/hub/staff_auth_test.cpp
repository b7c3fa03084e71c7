#include "hub/api/staff_auth.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/held_pool.hpp"
#include "core/staff/pin_hasher.hpp"
#include "hub/api/router.hpp"
#include "hub/api/token.hpp"
#include "staff_hub_fixture.hpp"
#include "store/audit.hpp"
#include "store/staff/overrides.hpp"
#include "store/staff/staff_sessions.hpp"
#include "store/store.hpp"

namespace kelpo::hub::staff_auth {
namespace {

using core::Permission;
using Pins = testing::StaffHubTest;

std::int64_t retry_after(const ApiError& e) {
  return e.details && e.details->find("retryAfterMs")
             ? e.details->find("retryAfterMs")->as_unsigned()
             : -1;
}

TEST_F(Pins, FiveWrongPinsLockForAMinuteFromTheFifth) {
  const std::string ana = add_staff("Ana", "cashier");
  for (int i = 0; i < 5; ++i) {
    auto r = verify_staff_pin(pin_check(), ana, "0000");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 401);
    EXPECT_EQ(r.error().message, "Wrong PIN");
  }
  clock_.advance(10'000);
  auto locked = verify_staff_pin(pin_check(), ana, kPin);  // even the right PIN
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().status, 429);
  EXPECT_EQ(locked.error().code, "too_many_attempts");
  EXPECT_EQ(retry_after(locked.error()), 50'000);
  clock_.advance(50'000);
  EXPECT_TRUE(verify_staff_pin(pin_check(), ana, kPin));
}

TEST_F(Pins, UnknownAndInactiveIdsAreWrongPinsThatCount) {
  const std::string off = add_staff("Off", "manager");
  exec("UPDATE staff SET active = 0 WHERE id = ?", off);
  auto inactive = verify_staff_pin(pin_check(), off, kPin);
  ASSERT_FALSE(inactive);
  EXPECT_EQ(inactive.error().code, "invalid_pin");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(verify_staff_pin(pin_check(), "ghost", kPin).error().status, 401);
  EXPECT_EQ(verify_staff_pin(pin_check(), "ghost", kPin).error().status, 429);
  // Another person is not affected.
  EXPECT_TRUE(verify_staff_pin(pin_check(), add_staff("Bea", "waiter"), kPin));
}

TEST_F(Pins, ParallelGuessesGetAtMostFiveVerifications) {
  const std::string ana = add_staff("Ana", "cashier");
  constexpr int kThreads = 12;
  std::atomic<int> wrong = 0, refused = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      auto r = verify_staff_pin(pin_check(), ana, "9999");
      if (!r && r.error().status == 401) ++wrong;
      // Locked by the fifth wrong PIN, or refused while the five were still being verified.
      if (!r && (r.error().code == "too_many_attempts" || r.error().code == "busy")) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  // The clock stands still, so the lock set by the fifth failure never runs out: exactly five
  // guesses were verified and every other one was refused unverified.
  EXPECT_EQ(wrong.load(), 5);
  EXPECT_EQ(refused.load(), kThreads - 5);
  EXPECT_EQ(verify_staff_pin(pin_check(), ana, kPin).error().status, 429);
}

// Five tries of Ana's are being verified elsewhere: a sixth is told to come back, with the
// hub's busy answer, and counts as nothing.
TEST_F(Pins, ATryRefusedWhileOthersAreVerifiedIsBusyAndCountsNothing) {
  const std::string ana = add_staff("Ana", "cashier");
  {
    std::vector<core::PinAttempts::Attempt> in_flight;
    for (int i = 0; i < 5; ++i) {
      auto attempt = pins().begin(staff_pin_key(ana), clock_.now_ms());
      ASSERT_TRUE(attempt.has_value());
      in_flight.push_back(std::move(*attempt));
    }
    for (const char* pin : {kPin, "0000", "1111"}) {
      auto refused = verify_staff_pin(pin_check(), ana, pin);
      ASSERT_FALSE(refused) << pin;
      EXPECT_EQ(refused.error().status, 503) << pin;
      EXPECT_EQ(refused.error().code, "busy") << pin;
      EXPECT_EQ(refused.error().message, "The hub is busy checking PINs. Try again in a moment.");
      EXPECT_EQ(retry_after(refused.error()), core::PinAttempts::kBusyRetryMs) << pin;
    }
  }  // the five end without an outcome
  // Nothing was counted: four wrong PINs leave Ana unlocked, and the right one signs her in.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(verify_staff_pin(pin_check(), ana, "0000").error().status, 401);
  EXPECT_TRUE(verify_staff_pin(pin_check(), ana, kPin));
}

// A crowd signing in as one person with the right PIN: whoever cannot be checked yet is asked
// to retry, never told of wrong PINs, and the person stays free to sign in.
TEST_F(Pins, EightySignInsWithTheRightPinAreNeverLockedOut) {
  const std::string ana = add_staff("Ana", "cashier");
  constexpr int kCallers = 80;
  std::atomic<int> signed_in = 0, busy = 0, other = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      auto r = call({.method = Method::post,
                     .path = "/sessions",
                     .body = R"({"staffId":")" + ana + R"(","pin":")" + kPin + R"("})"});
      const auto body = core::json::parse(r.body);
      const auto* error = body ? body->find("error") : nullptr;
      if (r.status == 201) {
        ++signed_in;
      } else if (r.status == 503 && error && error->find("code")->as_string() == "busy" &&
                 error->find("details")->find("retryAfterMs")) {
        ++busy;
      } else {
        ++other;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_GE(signed_in.load(), 1);
  EXPECT_EQ(signed_in.load() + busy.load(), kCallers);
  EXPECT_FALSE(pins().lock_remaining(staff_pin_key(ana), clock_.now_ms()));
  EXPECT_TRUE(verify_staff_pin(pin_check(), ana, kPin));
}

TEST_F(Pins, ManagerPinFindsTheOwnerOrManagerByKey) {
  add_staff("Cal", "cashier", "4444");
  const std::string mia = add_staff("Mia", "manager", kManagerPin);
  auto found = check_manager_pin(pin_check(), "device:tab-1", kManagerPin);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, mia);
  auto cashier = check_manager_pin(pin_check(), "device:tab-1", "4444");
  ASSERT_FALSE(cashier);
  EXPECT_EQ(cashier.error().message, "That isn't a manager's PIN");
}

TEST_F(Pins, StaffIdsNeverShareATabletsLockoutKey) {
  add_staff("Mia", "manager", kManagerPin);
  // Sign-in takes any text as a staff id, also one shaped like a tablet's key.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(verify_staff_pin(pin_check(), "device:tab-1", "0000").error().status, 401);
  }
  EXPECT_EQ(verify_staff_pin(pin_check(), "device:tab-1", "0000").error().status, 429);
  EXPECT_FALSE(pins().lock_remaining("device:tab-1", clock_.now_ms()));
  EXPECT_TRUE(check_manager_pin(pin_check(), "device:tab-1", kManagerPin));
}

TEST_F(Pins, AFullHashingPoolAnswersBusyAndCountsNoTry) {
  const std::string ana = add_staff("Ana", "cashier");
  add_staff("Mia", "manager", kManagerPin);
  {
    core::testing::HeldPool held;
    ASSERT_TRUE(held.holding());
    state_->pin_hasher = std::make_shared<core::pin::Hasher>(held.pool, std::chrono::seconds(5));
    for (int i = 0; i < 6; ++i) {
      for (const auto& refused : {verify_staff_pin(pin_check(), ana, "0000"),
                                  verify_staff_pin(pin_check(), "ghost", "0000")}) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().status, 503);
        EXPECT_EQ(refused.error().code, "busy");
        EXPECT_EQ(refused.error().message, "The hub is busy checking PINs. Try again in a moment.");
        EXPECT_EQ(retry_after(refused.error()), 100);
      }
      auto manager = check_manager_pin(pin_check(), "device:tab-1", kManagerPin);
      ASSERT_FALSE(manager);
      EXPECT_EQ(manager.error().status, 503);
    }
    state_->pin_hasher = hasher_;
  }
  // None of those counted: five wrong PINs are still needed for the lock.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(verify_staff_pin(pin_check(), ana, "0000").error().status, 401);
  EXPECT_EQ(verify_staff_pin(pin_check(), ana, kPin).error().status, 429);
  EXPECT_TRUE(check_manager_pin(pin_check(), "device:tab-1", kManagerPin));
}

class Sessions : public testing::StaffHubTest {
 protected:
  static constexpr std::int64_t kTwelveHoursMs = 12 * 60 * 60 * 1000;

  std::string open(const std::string& staff_id, store::staff::SessionOrigin origin = {}) {
    const std::string token = new_token();
    auto tx = held_store().begin();
    EXPECT_TRUE(tx);
    EXPECT_TRUE(store::staff::insert_session(*tx, auth::hash_token(token), staff_id,
                                             kT0 + kTwelveHoursMs, origin, kT0));
    EXPECT_TRUE(tx->commit());
    return token;
  }

  std::expected<CurrentStaff, ApiError> resolve(std::optional<std::string> header,
                                                std::optional<std::string> device = {}) {
    Request r;
    if (header) r.headers.add("x-staff-session", *header);
    if (device) r.device = std::make_shared<CurrentDevice>(CurrentDevice{*device, "register"});
    return extract_staff_session(r, held_store(), clock_.now_ms());
  }
};

TEST_F(Sessions, HeaderTokenAndDeviceDecide) {
  const std::string ana = add_staff("Ana", "waiter");
  const std::string on_hub = open(ana);
  const std::string on_phone = open(ana, {.device_id = "phone-1"});
  std::string upper = on_hub;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> device;
    bool ok;
  };
  const Case cases[] = {
      {on_hub, std::nullopt, true}, {on_phone, "phone-1", true},
      {on_phone, "phone-2", false}, {on_phone, std::nullopt, false},
      {on_hub, "phone-1", false},   {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},    {on_hub + "\xc3\xa9", std::nullopt, false},
      {upper, std::nullopt, false}, {on_hub + " ", std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto who = resolve(c.header, c.device);
    EXPECT_EQ(who.has_value(), c.ok)
        << c.header.value_or("(none)") << " @ " << c.device.value_or("hub");
    if (!who) {
      EXPECT_EQ(who.error().status, 401);
      EXPECT_EQ(who.error().code, "staff_session_required");
    }
  }
}

TEST_F(Sessions, ExpireAtTwelveHours) {
  const std::string token = open(add_staff("Ana", "waiter"));
  clock_.set(kT0 + kTwelveHoursMs - 1);
  EXPECT_TRUE(resolve(token));
  clock_.set(kT0 + kTwelveHoursMs);
  EXPECT_FALSE(resolve(token));
}

// Opening the drawer as an overridable action, through a route of its own: it spends the
// approval and writes its audit row in the request's write, which the frame commits only for a
// success: with "x-commit" it succeeds, without it answers 409 (the approver still its body) and
// everything rolls back.
class Overrides : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    table.add(Route{
        .method = Method::post,
        .path = "/test/drawer",
        .access = staff(Permission::open_drawer).overridable(),
        .handler = [this](Context& ctx) -> Result {
          ++runs_;
          if (ctx.request().headers.find("x-refuse")) {
            return std::unexpected(ApiError(422, "validation_failed", "refused first"));
          }
          KELPO_TRY_ASSIGN(auto* tx, ctx.write());
          KELPO_TRY_ASSIGN(auto approver, ctx.approve(*tx));
          core::json::Json details = core::json::Json::object();
          details["reason"] = nullptr;
          std::optional<std::string_view> approved_by;
          if (approver) approved_by = *approver;
          KELPO_TRY(store::audit::record(*tx,
                                         {.action = "drawer.opened",
                                          .staff_id = ctx.staff().staff.id,
                                          .approved_by = approved_by,
                                          .details = std::move(details)},
                                         ctx.now_ms()));
          const bool commits = ctx.request().headers.find("x-commit").has_value();
          return Response::text(commits ? 200 : 409, approver.value_or("own role"));
        },
    });
    table.add(Route{
        .method = Method::post,
        .path = "/test/forgets",
        .access = staff(Permission::open_drawer).overridable(),
        .handler = [](Context&) -> Result { return Response::empty(204); },
    });
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    manager_ = add_staff("Mia", "manager", kManagerPin);
    cashier_ = add_staff("Cal", "cashier");
    manager_session_ = open_session(manager_);
    cashier_session_ = open_session(cashier_);
    token_ = new_token();
    auto tx = held_store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(store::audit::create_override(
        *tx, auth::hash_token(token_), Permission::open_drawer, manager_, cashier_, std::nullopt,
        kT0 + store::audit::kOverrideLifetimeMs, kT0));
    ASSERT_TRUE(tx->commit());
  }

  std::string open_session(const std::string& staff_id) {
    const std::string token = new_token();
    auto tx = held_store().begin();
    EXPECT_TRUE(tx);
    EXPECT_TRUE(store::staff::insert_session(*tx, auth::hash_token(token), staff_id,
                                             kT0 + store::staff::kSessionLifetimeMs, {}, kT0));
    EXPECT_TRUE(tx->commit());
    return token;
  }

  // Opens the drawer as `session`, with the override token unless told otherwise.
  Response act(const std::string& session, bool commit, bool with_token = true,
               const std::string& path = "/test/drawer") {
    Request r;
    r.method = Method::post;
    r.path = std::string(kApiPrefix) + path;
    r.headers.add("X-Staff-Session", session);
    if (with_token) r.headers.add("X-Override-Token", token_);
    if (commit) r.headers.add("x-commit", "1");
    return router_->handle(r);
  }

  std::string manager_, cashier_, manager_session_, cashier_session_, token_;
  int runs_ = 0;
};

TEST_F(Overrides, ConsumedOnlyWhenTheActionCommits) {
  EXPECT_EQ(act(cashier_session_, /*commit=*/false).body, manager_);
  EXPECT_EQ(act(cashier_session_, /*commit=*/true).body, manager_);
  auto again = act(cashier_session_, true);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.body,
            R"({"error":{"code":"forbidden","details":{"overridable":true,"permission":)"
            R"("open_drawer"},"message":"Your role doesn't allow this. A manager can approve it )"
            R"(with their PIN."}})");
  EXPECT_EQ(runs_, 3);  // with a token the handler runs, and learns in its transaction it is spent
}

TEST_F(Overrides, HolderOfThePermissionLeavesTheTokenAlone) {
  EXPECT_EQ(act(manager_session_, true).body, "own role");
  EXPECT_EQ(act(cashier_session_, true).body, manager_);
}

// Without a token the handler's own checks come first, as with one, and its approval refuses:
// nothing of the action is stored.
TEST_F(Overrides, WithoutATokenTheApprovalRefusesWhereTheHandlerAsksForIt) {
  Request r;
  r.method = Method::post;
  r.path = std::string(kApiPrefix) + "/test/drawer";
  r.headers.add("X-Staff-Session", cashier_session_);
  r.headers.add("x-refuse", "1");
  r.headers.add("x-commit", "1");
  EXPECT_EQ(router_->handle(r).status, 422);

  const auto refused = act(cashier_session_, true, /*with_token=*/false);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body,
            R"({"error":{"code":"forbidden","details":{"overridable":true,"permission":)"
            R"("open_drawer"},"message":"Your role doesn't allow this. A manager can approve it )"
            R"(with their PIN."}})");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE action = 'drawer.opened'"),
            0);
  EXPECT_EQ(act(manager_session_, true, /*with_token=*/false).body, "own role");
}

TEST_F(Overrides, AnActionRefusedBeforeItsTransactionKeepsTheToken) {
  Request r;
  r.method = Method::post;
  r.path = std::string(kApiPrefix) + "/test/drawer";
  r.headers.add("X-Staff-Session", cashier_session_);
  r.headers.add("X-Override-Token", token_);
  r.headers.add("x-refuse", "1");
  EXPECT_EQ(router_->handle(r).status, 422);
  EXPECT_EQ(act(cashier_session_, true).body, manager_);
}

TEST_F(Overrides, AHandlerThatNeverSpendsTheApprovalAnswers500) {
  EXPECT_EQ(act(cashier_session_, true, true, "/test/forgets").status, 500);
  EXPECT_EQ(act(cashier_session_, true, /*with_token=*/false, "/test/forgets").status, 500);
  // The holder of the permission needs no approval there.
  EXPECT_EQ(act(manager_session_, true, true, "/test/forgets").status, 204);
}

TEST_F(Overrides, ExpiredAtTwoMinutes) {
  clock_.set(kT0 + store::audit::kOverrideLifetimeMs);
  EXPECT_EQ(act(cashier_session_, true).status, 403);
  clock_.set(kT0 + store::audit::kOverrideLifetimeMs - 1);
  EXPECT_EQ(act(cashier_session_, true).body, manager_);
}

TEST_F(Overrides, AuditRowNamesTheApproverAndRollsBackWithTheAction) {
  for (bool commit : {false, true}) {
    ASSERT_EQ(act(cashier_session_, commit).status, commit ? 200 : 409);
  }
  // The grant writes its own "override.granted" row; the action's row is counted apart.
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE action = 'drawer.opened'"),
            1);
  EXPECT_EQ(scalar<std::string>("SELECT approved_by || staff_id || details FROM audit_log"
                                " WHERE action = 'drawer.opened'"),
            manager_ + cashier_ + R"({"reason":null})");
}

TEST(RequirePermission, RefusalNamesThePermission) {
  CurrentStaff manager{{.role = core::Role::Manager}};
  auto refused = require_permission(manager, Permission::manage_settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 403);
  EXPECT_EQ(refused.error().body(),
            R"({"error":{"code":"forbidden","details":{"permission":"manage_settings"},)"
            R"("message":"Your role doesn't allow this"}})");
  CurrentStaff screen{{.role = core::Role::Owner}, /*screen_only=*/true};
  EXPECT_TRUE(require_permission(screen, Permission::use_kitchen));
  EXPECT_FALSE(require_permission(screen, Permission::take_orders));
}

}  // namespace
}  // namespace kelpo::hub::staff_auth

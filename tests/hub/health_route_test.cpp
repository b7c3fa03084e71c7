#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hub/routes/routes.hpp"
#include "store/store_error.hpp"

namespace kelpo::hub {
namespace {

// Calls GET /health of a table holding only the health route.
Response get_health(std::shared_ptr<ServerState> state) {
  auto table = std::make_shared<RouteTable>();
  routes::add_health(*table);
  const Router router(table, {}, std::move(state));
  Request request;
  request.path = "/api/v1/health";
  return router.handle(request);
}

TEST(HealthRoute, AnswersEveryMemberInOrderWithAbsentValuesAsNull) {
  auto state = std::make_shared<ServerState>();
  state->health_facts = [] { return HealthFacts{.seq = 0, .hub_id = "hub-1", .name = {}}; };
  const auto res = get_health(state);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.find("content-type"), "application/json");
  EXPECT_EQ(res.body,
            R"({"status":"ok","version":"0.1.4","api":1,"seq":0,"hubId":"hub-1","name":null,)"
            R"("fingerprint":null})");

  state->fingerprint = std::string(64, 'a');
  state->health_facts = [] { return HealthFacts{.seq = 12, .hub_id = "hub-1", .name = "Casa"}; };
  EXPECT_EQ(get_health(state).body,
            R"({"status":"ok","version":"0.1.4","api":1,"seq":12,"hubId":"hub-1","name":"Casa",)"
            R"("fingerprint":")" +
                std::string(64, 'a') + R"("})");
}

TEST(HealthRoute, AStoreFailureOrNoStoreAnswers500AndNeverAPartialHealth) {
  constexpr const char* kInternal =
      R"({"error":{"code":"internal_error","message":"Something went wrong on the hub"}})";
  auto state = std::make_shared<ServerState>();
  state->health_facts = []() -> std::expected<HealthFacts, store::StoreError> {
    return std::unexpected(store::StoreError(store::MigrateError{"database is locked"}));
  };
  testing::internal::CaptureStderr();
  const auto failed = get_health(state);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "store error: database is locked\n");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, kInternal);

  // A hub state without a store has no hub id to report.
  const auto without_store = get_health(std::make_shared<ServerState>());
  EXPECT_EQ(without_store.status, 500);
  EXPECT_EQ(without_store.body, kInternal);
}

}  // namespace
}  // namespace kelpo::hub

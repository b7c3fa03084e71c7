#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "hub/health_facts.hpp"
#include "hub/routes/health.hpp"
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
            R"("fingerprint":null,"reason":null})");

  state->fingerprint = std::string(64, 'a');
  state->health_facts = [] { return HealthFacts{.seq = 12, .hub_id = "hub-1", .name = "Casa"}; };
  EXPECT_EQ(get_health(state).body,
            R"({"status":"ok","version":"0.1.4","api":1,"seq":12,"hubId":"hub-1","name":"Casa",)"
            R"("fingerprint":")" +
                std::string(64, 'a') + R"(","reason":null})");
}

// While the disk refuses writes the hub is degraded, and says why by the code its refused
// writes answer; a state without the seam is never degraded.
TEST(HealthRoute, NamesTheDisksRefusalWhileItLasts) {
  const struct {
    std::optional<store::StorageFault> fault;
    std::optional<store::StorageFault> unread;  // the facts' read refused by the disk
    const char* status_and_reason;
  } cases[] = {
      {std::nullopt, std::nullopt, R"("status":"ok"|"reason":null)"},
      {store::StorageFault::disk_full, std::nullopt, R"("status":"degraded"|"reason":"disk_full")"},
      {store::StorageFault::disk_error, std::nullopt,
       R"("status":"degraded"|"reason":"storage_unavailable")"},
      {std::nullopt, store::StorageFault::disk_error,
       R"("status":"degraded"|"reason":"storage_unavailable")"},
      {store::StorageFault::disk_full, store::StorageFault::disk_error,
       R"("status":"degraded"|"reason":"disk_full")"},
      {store::StorageFault::data_folder_gone, std::nullopt,
       R"("status":"degraded"|"reason":"data_folder_gone")"},
      {store::StorageFault::database_damaged, std::nullopt,
       R"("status":"degraded"|"reason":"database_damaged")"},
  };
  for (const auto& c : cases) {
    auto state = std::make_shared<ServerState>();
    state->health_facts = [&] {
      return HealthFacts{.seq = 3, .hub_id = "hub-1", .name = {}, .unread = c.unread};
    };
    state->storage_fault = [&] { return c.fault; };
    const auto res = get_health(state);
    EXPECT_EQ(res.status, 200);
    const std::string expected = c.status_and_reason;
    const auto bar = expected.find('|');
    EXPECT_EQ(res.body, "{" + expected.substr(0, bar) +
                            R"(,"version":"0.1.4","api":1,"seq":3,"hubId":"hub-1","name":null,)"
                            R"("fingerprint":null,)" +
                            expected.substr(bar + 1) + "}");
  }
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

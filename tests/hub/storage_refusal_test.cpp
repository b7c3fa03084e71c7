#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hub/api/context.hpp"
#include "hub/routes/health.hpp"
#include "hub/store_seams.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"
#include "store/try.hpp"

namespace kelpo::hub {
namespace {

// A write as every route writes: an event in the request's write, committed by the frame, its
// failures passed on.
Result write_event(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  core::json::Json payload = core::json::Json::object();
  payload["note"] = std::string(64 * 1024, 'x');  // more than the pages left below
  KELPO_TRY(store::events::append(
      *tx, {.type = store::EventType::StaffUpdated, .entity_id = "s1", .payload = payload}));
  return Response::json(200, "{}");
}

// GET /health and a route that writes, on a real store whose writer may grow the file by
// `set_room` pages only: a refused write answers as a full disk, and /health names it until a
// write gets through again.
class StorageRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    state_ = std::make_shared<ServerState>();
    state_->store.emplace(std::move(*opened));
    connect_store_seams(*state_);
    auto table = std::make_shared<RouteTable>();
    routes::add_health(*table);
    table->add(Route{.method = Method::post,
                     .path = "/writes",
                     .access = public_route(),
                     .handler = write_event});
    router_.emplace(table, std::vector<Layer>{}, state_);
  }

  // Lets the writer's file grow by `pages` pages at most (PRAGMA max_page_count holds for the
  // connection, and the store has one writer).
  void set_room(std::int64_t pages) {
    auto tx = state_->store->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    auto count = tx->query("PRAGMA page_count").fetch_scalar<std::int64_t>();
    ASSERT_TRUE(count) << count.error().text();
    ASSERT_TRUE(tx->query("PRAGMA max_page_count = " + std::to_string(*count + pages))
                    .fetch_scalar<std::int64_t>());
    ASSERT_TRUE(tx->commit());
  }

  Response call(Method method, const std::string& path) {
    Request request;
    request.method = method;
    request.path = "/api/v1" + path;
    return router_->handle(request);
  }

  std::string health_state() {
    const auto health = call(Method::get, "/health");
    EXPECT_EQ(health.status, 200) << health.body;
    const auto status = health.body.substr(0, health.body.find(','));
    const auto reason = health.body.substr(health.body.rfind(",\"reason\":"));
    return status + reason;
  }

  store::testing::TempDir dir_;
  std::shared_ptr<ServerState> state_;
  std::optional<Router> router_;
};

TEST_F(StorageRefusalTest, AWriteRefusedForSpaceIsSaidAndHealthNamesItWhileItLasts) {
  EXPECT_EQ(health_state(), R"({"status":"ok","reason":null})");

  set_room(1);
  testing::internal::CaptureStderr();
  const auto refused = call(Method::post, "/writes");
  const auto logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused.status, 507);
  EXPECT_EQ(refused.body, R"({"error":{"code":"disk_full",)"
                          R"("message":"The hub's disk is full: free some space on the hub PC"}})");
  EXPECT_NE(logged.find("database or disk is full"), std::string::npos) << logged;
  EXPECT_EQ(health_state(), R"({"status":"degraded","reason":"disk_full"})");
  // Reads still answer; the state lasts while writes are refused.
  EXPECT_EQ(call(Method::post, "/writes").status, 507);
  EXPECT_EQ(health_state(), R"({"status":"degraded","reason":"disk_full"})");

  set_room(1'000'000);
  EXPECT_EQ(call(Method::post, "/writes").status, 200);
  EXPECT_EQ(health_state(), R"({"status":"ok","reason":null})");
}

}  // namespace
}  // namespace kelpo::hub

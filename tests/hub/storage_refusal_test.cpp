#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "hub/api/context.hpp"
#include "hub/integrity_watch.hpp"
#include "hub/routes/health.hpp"
#include "hub/store_seams.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/failing_statement.hpp"
#include "store/open_options.hpp"
#include "store/own_statements.hpp"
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

// The result code the write of `fail_as_disk` fails with, as the disk would make it fail.
std::atomic<int> failing_code = 0;

Result fail_as_disk(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(tx->query("SELECT kelpo_fail(?)", failing_code.load()).execute());
  return Response::json(200, "{}");
}

// A read of every row of the table `note`.
Result read_notes(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY(
      db->query("SELECT SUM(length(body)) FROM note").fetch_scalar<std::optional<std::int64_t>>());
  return Response::json(200, "{}");
}

// GET /health and a route that writes, on a real store whose writer may grow the file by
// `set_room` pages only, and whose folder has `free_bytes_` left: a refused write answers as a
// full disk, and /health names it until a write gets through again. Every /health looks at the
// disk anew.
class StorageRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::testing::add_failing_function();
    store::OpenOptions options;
    options.free_space = [this](const std::filesystem::path&) -> std::optional<std::uintmax_t> {
      const auto free = free_bytes_.load();
      if (free < 0) return std::nullopt;
      return static_cast<std::uintmax_t>(free);
    };
    auto opened = store::Store::open(dir_ / "kelpo.db", std::move(options));
    ASSERT_TRUE(opened) << opened.error().text();
    state_ = std::make_shared<ServerState>();
    state_->store.emplace(std::move(*opened));
    connect_store_seams(*state_, std::nullopt, std::chrono::nanoseconds(0));
    auto table = std::make_shared<RouteTable>();
    routes::add_health(*table);
    table->add(Route{.method = Method::post,
                     .path = "/writes",
                     .access = public_route(),
                     .handler = write_event});
    table->add(Route{.method = Method::post,
                     .path = "/fails",
                     .access = public_route(),
                     .handler = fail_as_disk});
    table->add(Route{
        .method = Method::get, .path = "/notes", .access = public_route(), .handler = read_notes});
    router_.emplace(table, std::vector<Layer>{}, state_);
  }

  // Lets the writer's file grow by `pages` pages at most (PRAGMA max_page_count holds for the
  // connection, and the store has one writer).
  void set_room(std::int64_t pages) {
    auto tx = state_->store->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    const store::testing::OwnStatements own(tx->connection());
    auto count = tx->connection().query("PRAGMA page_count").fetch_scalar<std::int64_t>();
    ASSERT_TRUE(count) << count.error().text();
    ASSERT_TRUE(tx->connection()
                    .query("PRAGMA max_page_count = " + std::to_string(*count + pages))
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
  // What the store reads as its folder's free space; negative when it cannot be read.
  std::atomic<std::int64_t> free_bytes_ = std::int64_t{1} << 40;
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

// Every code a failing disk gives SQLite is a refusal of the disk: a full disk 507, every other
// one 503, never 500; /health answers 200 and names the refusal after each, until a write gets
// through again. Each code alone: before each the disk takes writes again and /health says ok.
// (A damaged page outlasts writes: below.)
TEST_F(StorageRefusalTest, EveryCodeOfAFailingDiskIsRefusedAsTheDisksAndHealthSaysSo) {
  const struct {
    int code;
    std::uint16_t status;
    const char* health;
  } cases[] = {
      {SQLITE_FULL, 507, R"({"status":"degraded","reason":"disk_full"})"},
      {SQLITE_IOERR, 503, R"({"status":"degraded","reason":"storage_unavailable"})"},
      {SQLITE_IOERR_WRITE, 503, R"({"status":"degraded","reason":"storage_unavailable"})"},
      {SQLITE_READONLY, 503, R"({"status":"degraded","reason":"storage_unavailable"})"},
      {SQLITE_CANTOPEN, 503, R"({"status":"degraded","reason":"storage_unavailable"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(call(Method::post, "/writes").status, 200);
    ASSERT_EQ(health_state(), R"({"status":"ok","reason":null})");
    failing_code = c.code;
    testing::internal::CaptureStderr();
    const auto refused = call(Method::post, "/fails");
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.status, c.status) << refused.body;
    EXPECT_EQ(health_state(), c.health);
  }
  EXPECT_EQ(call(Method::post, "/writes").status, 200);
  EXPECT_EQ(health_state(), R"({"status":"ok","reason":null})");
}

// A disk that is filling counts as full before any write is refused: /health says so while its
// folder has less room than a write needs, and ok again once the room is back. Space that
// cannot be read is no fault.
TEST_F(StorageRefusalTest, HealthNamesADiskShortOfRoomBeforeAnyWriteIsRefused) {
  const auto room = static_cast<std::int64_t>(store::kRoomForAWrite);
  const struct {
    std::int64_t free;
    const char* health;
  } cases[] = {
      {0, R"({"status":"degraded","reason":"disk_full"})"},
      {room - 1, R"({"status":"degraded","reason":"disk_full"})"},
      {room, R"({"status":"ok","reason":null})"},
      {-1, R"({"status":"ok","reason":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    free_bytes_ = c.free;
    EXPECT_EQ(health_state(), c.health);
    free_bytes_ = room * 1000;
    EXPECT_EQ(health_state(), R"({"status":"ok","reason":null})");
  }
}

// A page found damaged, by a write or by a read, is said as such (503 `database_damaged`), and
// /health names it past the writes that get through elsewhere, until an integrity check passes:
// here the file is sound (the failure is made up), so the check the hub runs on the damage clears
// the report by itself.
TEST_F(StorageRefusalTest, ADamagedPageIsReportedPastLaterWritesUntilAnIntegrityCheckPasses) {
  IntegrityWatch watch(*state_->store);
  for (const int code : {SQLITE_CORRUPT, SQLITE_NOTADB}) {
    SCOPED_TRACE(code);
    failing_code = code;
    testing::internal::CaptureStderr();
    const auto refused = call(Method::post, "/fails");
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_NE(refused.body.find(R"("code":"database_damaged")"), std::string::npos) << refused.body;
    EXPECT_EQ(call(Method::post, "/writes").status, 200);
    // The check the damage started clears the report once it passed; until then it lasts.
    std::string health;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((health = health_state()) != R"({"status":"ok","reason":null})" &&
           std::chrono::steady_clock::now() < deadline) {
      EXPECT_EQ(health, R"({"status":"degraded","reason":"database_damaged"})");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(health, R"({"status":"ok","reason":null})");
  }
}

// A leaf page of a table overwritten with random bytes, as a failing disk may leave it: the read
// that meets it answers 503 `database_damaged`, and /health says so, past a write that gets
// through elsewhere in the file.
TEST_F(StorageRefusalTest, AReadRefusedForADamagedPageIsReportedByHealth) {
  {
    auto tx = state_->store->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    ASSERT_TRUE(tx->query("CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT)").execute());
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(tx->query("INSERT INTO note (body) VALUES (?1)", std::string(40, 'n')).execute());
    }
    ASSERT_TRUE(tx->commit());
  }
  auto leaf =
      state_->store
          ->query("SELECT MAX(pageno) FROM dbstat WHERE name = 'note' AND pagetype = 'leaf'")
          .fetch_scalar<std::int64_t>();
  ASSERT_TRUE(leaf) << leaf.error().text();
  // Into the file itself, where the readers find it once the log is copied back and restarted.
  auto copied = state_->store->begin();
  ASSERT_TRUE(copied);
  ASSERT_TRUE(copied->commit());
  {
    auto writer = state_->store->writer_pool().acquire();
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->checkpoint_truncate());
  }
  const std::int64_t page_size = 4096;
  ASSERT_EQ(state_->store->query("PRAGMA page_size").fetch_scalar<std::int64_t>().value(),
            page_size);
  {
    std::string page(static_cast<std::size_t>(page_size), '\0');
    std::mt19937 random(11);
    for (auto& byte : page) byte = static_cast<char>(random());
    std::fstream f(dir_ / "kelpo.db", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((*leaf - 1) * page_size);
    f.write(page.data(), page_size);
  }
  EXPECT_EQ(health_state(), R"({"status":"ok","reason":null})");
  testing::internal::CaptureStderr();
  // Every read connection that held the page before meets it now: some read refuses it.
  Response read;
  for (std::uint32_t i = 0; i <= store::Store::kReadConnections && read.status != 503; ++i) {
    read = call(Method::get, "/notes");
  }
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(read.status, 503);
  EXPECT_EQ(read.body, R"({"error":{"code":"database_damaged","message":"The hub's database is )"
                       R"(damaged: check the hub PC's disk and restore a backup"}})");
  EXPECT_EQ(health_state(), R"({"status":"degraded","reason":"database_damaged"})");
  EXPECT_EQ(call(Method::post, "/writes").status, 200);
  EXPECT_EQ(health_state(), R"({"status":"degraded","reason":"database_damaged"})");
}

}  // namespace
}  // namespace kelpo::hub

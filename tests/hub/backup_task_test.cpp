#include "hub/backup_task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "core/clock.hpp"
#include "store/idempotency.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kNow = 1'800'000'000'000;

// The backup thread's runs also remove the stored answers past their replay window, so a hub
// that runs for months keeps about a week of them.
TEST(BackupTask, ItsRunsRemoveTheStoredAnswersPastTheReplayWindow) {
  store::testing::TempDir dir;
  auto opened = store::Store::open(dir / "kelpo.db");
  ASSERT_TRUE(opened) << opened.error().text();
  const store::Store& store = *opened;
  const std::int64_t expired = kNow - store::idempotency::kReplayWindowMs - 1;
  struct Row {
    const char* key;
    std::int64_t claimed_at;
  };
  for (const Row& row : {Row{"old-1", expired}, Row{"old-2", expired - 86'400'000},
                         Row{"old-3", expired}, Row{"recent", kNow - 1'000}}) {
    ASSERT_TRUE(store
                    .query("INSERT INTO idempotency (caller, key, method, path, request_hash,"
                           " created_at, status, body) VALUES ('local', ?, 'POST', '/orders',"
                           " 'h', ?, 201, x'7b7d')",
                           row.key, row.claimed_at)
                    .execute());
  }
  const auto keys = [&] {
    return store.query("SELECT group_concat(key, ' ') FROM idempotency")
        .fetch_scalar<std::string>()
        .value_or("?");
  };

  core::ManualClock clock{kNow};
  {
    BackupTask task(store, clock, 10ms);
    // A bound only against a hang: the first run prunes at once.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (keys() != "recent" && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
    }
  }
  EXPECT_EQ(keys(), "recent");
}

}  // namespace
}  // namespace kelpo::hub

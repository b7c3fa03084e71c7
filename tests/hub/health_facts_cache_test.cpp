#include "hub/health_facts_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace kelpo::hub {
namespace {

TEST(HealthFactsCache, LoadsOncePerCommitAndNeverKeepsAFailure) {
  int loads = 0;
  bool failing = false;
  HealthFactsCache cache([&]() -> std::expected<HealthFacts, store::StoreError> {
    ++loads;
    if (failing) return std::unexpected(store::StoreError(store::MigrateError{"locked"}));
    return HealthFacts{.seq = loads, .hub_id = "hub-1", .name = {}};
  });

  EXPECT_EQ(cache.get()->seq, 1);
  EXPECT_EQ(cache.get()->seq, 1);
  EXPECT_EQ(loads, 1);

  cache.invalidate();
  EXPECT_EQ(cache.get()->seq, 2);
  EXPECT_EQ(cache.get()->seq, 2);
  EXPECT_EQ(loads, 2);

  cache.invalidate();
  failing = true;
  EXPECT_FALSE(cache.get());
  EXPECT_FALSE(cache.get());
  EXPECT_EQ(loads, 4);
  failing = false;
  EXPECT_EQ(cache.get()->seq, 5);
}

// A load the disk refuses (an I/O error under the reader) gives the last facts loaded, marked
// unread with the disk's fault, so the hub still says who it is; a first load refused so gives
// empty facts; the next load that works gives fresh ones again.
TEST(HealthFactsCache, ALoadTheDiskRefusesGivesTheLastFactsMarkedUnread) {
  int loads = 0;
  std::optional<int> failing;
  HealthFactsCache cache([&]() -> std::expected<HealthFacts, store::StoreError> {
    ++loads;
    if (failing) {
      return std::unexpected(store::StoreError(store::db::Error::sqlite(*failing, "disk")));
    }
    return HealthFacts{.seq = loads, .hub_id = "hub-1", .name = {}};
  });

  failing = 10;  // SQLITE_IOERR
  auto refused = cache.get();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->hub_id, "");
  EXPECT_EQ(refused->unread, store::StorageFault::disk_error);

  failing.reset();
  EXPECT_EQ(cache.get()->seq, 2);
  EXPECT_FALSE(cache.get()->unread);
  cache.invalidate();
  failing = 11;  // SQLITE_CORRUPT
  refused = cache.get();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->seq, 2);
  EXPECT_EQ(refused->hub_id, "hub-1");
  EXPECT_EQ(refused->unread, store::StorageFault::database_damaged);
  failing = 13;  // SQLITE_FULL
  EXPECT_EQ(cache.get()->unread, store::StorageFault::disk_full);
  failing.reset();
  EXPECT_EQ(cache.get()->seq, 5);
  EXPECT_FALSE(cache.get()->unread);
}

// A commit that lands while a read is loading: the loaded facts may predate it, so the next
// read loads again instead of answering them.
TEST(HealthFactsCache, ACommitDuringALoadIsNeverHiddenByIt) {
  HealthFactsCache* self = nullptr;
  int loads = 0;
  HealthFactsCache cache([&]() -> std::expected<HealthFacts, store::StoreError> {
    ++loads;
    if (loads == 1) self->invalidate();  // the commit, after the load began
    return HealthFacts{.seq = loads, .hub_id = "hub-1", .name = {}};
  });
  self = &cache;
  EXPECT_EQ(cache.get()->seq, 1);
  EXPECT_EQ(cache.get()->seq, 2);
  EXPECT_EQ(cache.get()->seq, 2);
}

TEST(HealthFactsCache, ConcurrentReadersAndCommitsAgreeWithTheLastLoad) {
  std::atomic<std::int64_t> committed = 0;
  std::atomic<std::int64_t> announced = 0;  // committed and its listener has run
  HealthFactsCache cache([&]() -> std::expected<HealthFacts, store::StoreError> {
    return HealthFacts{.seq = committed.load(), .hub_id = "hub-1", .name = {}};
  });
  std::atomic<bool> stop = false;
  std::atomic<int> older = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        // What was committed and announced before the call: the answer may never be older.
        const std::int64_t before = announced.load();
        if (cache.get()->seq < before) ++older;
      }
    });
  }
  for (int i = 1; i <= 2000; ++i) {
    committed = i;
    cache.invalidate();
    announced = i;
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(older, 0);
  EXPECT_EQ(cache.get()->seq, 2000);
}

}  // namespace
}  // namespace kelpo::hub

#include "hub/recent_storage_fault.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace kelpo::hub {
namespace {

using store::StorageFault;

// Every finding survives its packing beside the look's time, and a look within `fresh` is
// shared while one older than it is taken anew.
TEST(RecentStorageFault, SharesALookWhileItIsFreshAndLooksAgainOnceItIsNot) {
  const std::optional<StorageFault> findings[] = {
      std::nullopt, StorageFault::disk_full, StorageFault::disk_error,
      StorageFault::data_folder_gone, StorageFault::database_damaged};
  for (const auto found : findings) {
    int looks = 0;
    std::optional<StorageFault> disk = found;
    RecentStorageFault recent(
        [&] {
          ++looks;
          return disk;
        },
        std::chrono::hours(1));
    EXPECT_EQ(recent.get(), found);
    disk = StorageFault::disk_full;
    EXPECT_EQ(recent.get(), found) << "a fresh look is shared";
    EXPECT_EQ(looks, 1);
  }

  int looks = 0;
  std::optional<StorageFault> disk;
  RecentStorageFault recent(
      [&] {
        ++looks;
        return disk;
      },
      std::chrono::milliseconds(1));
  EXPECT_EQ(recent.get(), std::nullopt);
  disk = StorageFault::disk_error;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(recent.get(), StorageFault::disk_error) << "an old look is taken anew";
  disk.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(recent.get(), std::nullopt) << "and so is the cleared fault";
  EXPECT_EQ(looks, 3);
}

}  // namespace
}  // namespace kelpo::hub

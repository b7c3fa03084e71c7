#pragma once

// A restaurant's history written forward in time, oldest day first, so that every index fills
// as it does in life: the recorded kinds of order (support/order_variants) replayed with fresh
// ids at their seeded times, drawn by their weights, 274 a day (100,000 a year) spread over the
// opening hours, in three shifts a day. The last day seeded is the run's own local day: the
// restaurant's zone is set to a fixed offset that puts the run's clock at 20:00-21:00, and its
// orders run from 08:00 to 20:00, so a dashboard read during the run sees a whole day's sales
// as "today" whatever the UTC time.

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/order_variants.hpp"

namespace kelpo::bench {

inline constexpr std::int64_t kSeededOrdersPerDay = 274;  // 100,000 a year

struct SeededHistory {
  std::string zone;              // the restaurant's zone, as the seed set it
  std::int64_t today_start = 0;  // local midnight of the run's day, Unix ms
  std::int64_t today_orders = 0;
  std::int64_t shifts = 0;
  std::string open_shift_id;  // today's last shift, still open: the one the X report reads
};

// Adds `size` orders to the store at `file` (set up as record_order_variants left it; it holds
// no other history), their last day the local day of `now_ms`. Every shift but today's last is
// closed; the recorded shift becomes that last one. The store's own orders stay as recorded. Throws
// std::runtime_error on a failure.
SeededHistory seed_history(const std::filesystem::path& file, const RecordedHistory& recorded,
                           std::int64_t size, std::int64_t now_ms);

}  // namespace kelpo::bench

#pragma once

// The orders a restaurant's history is seeded from: several kinds of order (line counts,
// products, cash, card with a tip, split tenders, a discount, a voided line, a voided order, a
// refund), each taken through the hub's own router in this process and its statements recorded,
// with how often it comes in a day.

#include <filesystem>
#include <string>
#include <vector>

#include "support/order_flow.hpp"
#include "support/sql_replay.hpp"

namespace kelpo::bench {

struct RecordedVariant {
  std::string name;
  int weight = 1;  // how often it comes against the others
  std::vector<RecordedStatement> statements;
  std::int64_t since_ms = 0;  // the recording's span
  std::int64_t until_ms = 0;
};

struct RecordedHistory {
  Till till;             // the owner's session and the eight products
  std::string shift_id;  // the shift every recorded order belongs to
  std::vector<RecordedVariant> variants;
};

// Sets up a store at `dir`/kelpo.db through the router (the till of set_up and five more
// products), takes each kind of order once to warm it and records the statements of a second.
// The store is closed on return, holding the setup and both orders of each kind, in the one open
// shift.
RecordedHistory record_order_variants(const std::filesystem::path& dir, SqlRecorder& recorder);

}  // namespace kelpo::bench

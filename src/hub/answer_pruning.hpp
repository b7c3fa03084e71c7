#pragma once

#include <cstdint>

#include "store/store.hpp"
#include "store/store_error.hpp"

namespace kelpo::hub {

// How one pruning pass deletes: `batch` rows per write transaction, at most `batches` of them, so
// that a pass after a long pause (or over a database of an older version, which kept every
// answer) neither holds the writer long nor runs for long; the next pass goes on.
struct PruneLimits {
  std::int64_t batch = 200;
  std::int64_t batches = 50;
};

// What one pass did.
struct PruneOutcome {
  std::int64_t deleted = 0;
  std::int64_t transactions = 0;
};

// Removes the stored answers claimed more than the replay window before `now_ms`, oldest first,
// in batches of `limits.batch` rows, each committed alone; stops after a batch that found fewer
// rows than a batch, or after `limits.batches` batches. Fails with the first store error (the
// batches before it stand).
store::StoreResult<PruneOutcome> prune_expired_answers(const store::Store& store,
                                                       std::int64_t now_ms,
                                                       PruneLimits limits = {});

}  // namespace kelpo::hub

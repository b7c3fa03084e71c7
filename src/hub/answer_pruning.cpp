#include "hub/answer_pruning.hpp"

#include "store/idempotency.hpp"
#include "store/try.hpp"

namespace kelpo::hub {

store::StoreResult<PruneOutcome> prune_expired_answers(const store::Store& store,
                                                       std::int64_t now_ms, PruneLimits limits) {
  const std::int64_t before = now_ms - store::idempotency::kReplayWindowMs;
  PruneOutcome outcome;
  while (outcome.transactions < limits.batches) {
    KELPO_TRY_ASSIGN(auto tx, store.begin());
    KELPO_TRY_ASSIGN(const auto deleted, store::idempotency::prune(tx, before, limits.batch));
    KELPO_TRY(tx.commit());
    ++outcome.transactions;
    outcome.deleted += deleted;
    if (deleted < limits.batch) break;
  }
  return outcome;
}

}  // namespace kelpo::hub

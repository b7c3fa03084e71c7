#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/inventory/records.hpp"
#include "store/db/transaction.hpp"
#include "store/inventory/ledger.hpp"
#include "store/store_error.hpp"
#include "store/try.hpp"

namespace kelpo::store::inventory {

// One movement of a batch: the batch adds its staff member and time.
struct BatchMovement {
  std::string_view ingredient_id;
  std::int64_t delta_milli = 0;
  core::MovementReason reason = core::MovementReason::Adjustment;
  std::optional<std::string_view> order_item_id;
  std::optional<std::string_view> note;
};

// The one way stock moves: a set of movements written in one transaction, each live ingredient
// read once as it stood before the batch first touched it, and its stock events written once,
// at `finish`, from that state (so a low-stock alert is a crossing over the whole batch, however
// many movements name the ingredient). A movement of an archived or missing ingredient is still
// written, unpriced, and raises no event. Lives inside the transaction it was given; one thread.
class StockBatch {
 public:
  StockBatch(db::WriteTransaction& tx, std::optional<std::string_view> staff_id,
             std::int64_t now_ms)
      : tx_(tx), staff_id_(staff_id), now_ms_(now_ms) {}

  // The live ingredient as it stood before this batch moved it, or null when it is archived or
  // missing. The pointer stays valid until the batch is dropped.
  StoreResult<const core::Ingredient*> before(std::string_view ingredient_id);

  // Writes the movement priced at the ingredient's cost before the batch (unpriced when it is
  // not live).
  StoreResult<void> move(const BatchMovement& movement);

  // Writes the movement at the price the caller gives (a purchase's own, or none).
  StoreResult<void> move_at(const BatchMovement& movement,
                            std::optional<std::int64_t> unit_cost_microcents);

  // Writes the stock events of each live ingredient the batch read, in id order, and hands each
  // to `each` as it now is, right after its own events: `each(const core::Ingredient&)` answers
  // a StoreResult<void>, and its failure ends the batch.
  template <class Each>
  StoreResult<void> finish(Each&& each) {
    for (const auto& [id, before] : touched_) {
      KELPO_TRY_ASSIGN(const core::Ingredient after, emit_stock_events(tx_, before, staff_id_));
      KELPO_TRY(each(after));
    }
    return {};
  }

 private:
  db::WriteTransaction& tx_;
  std::optional<std::string_view> staff_id_;
  std::int64_t now_ms_;
  std::map<std::string, core::Ingredient, std::less<>> touched_;
};

}  // namespace kelpo::store::inventory

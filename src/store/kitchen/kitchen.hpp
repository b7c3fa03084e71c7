#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kitchen/board_records.hpp"
#include "core/kitchen/kitchen_status.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/kitchen/errors.hpp"
#include "store/store_error.hpp"

// The kitchen's side of sent order lines: the board the station screens read and the status
// the cooks move each item through.
namespace kelpo::store::kitchen {

// How long a sent item stays on the board.
inline constexpr std::int64_t kBoardWindowMs = 24 * 60 * 60 * 1000;

// The board of the items sent in the 24 hours up to `now_ms`, of one station or (none) of all:
// one ticket per send of an order to a station. Reads several statements; give it a read
// transaction so the tickets and their items come from one snapshot.
StoreResult<core::KitchenBoard> load_board(db::Connection& connection,
                                           std::optional<std::string_view> station_id,
                                           std::int64_t now_ms);

// Who moved the items: the signed-in person and the calling device, either may be absent.
struct Caller {
  std::optional<std::string> staff_id;
  std::optional<std::string> device_id;
};

// Sets `status` on every item of `item_ids` (checked: sorted, distinct), all stamped `now_ms`,
// and appends one `kitchen.item_status` event per order, in ascending order of order id. Any
// id that is unknown or unsent refuses the whole call (`not_sent`); the caller then drops the
// transaction. Any status may follow any other.
std::expected<void, KitchenError> set_item_status(db::WriteTransaction& tx,
                                                  std::span<const std::string> item_ids,
                                                  core::KitchenStatus status, const Caller& caller,
                                                  std::int64_t now_ms);

}  // namespace kelpo::store::kitchen

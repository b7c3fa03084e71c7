#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/orders/order_records.hpp"
#include "core/orders/quote_records.hpp"

// How a replacement of an open order's lines treats the lines it already has: which stay in
// place, which are priced and written again, and whose item discount survives. Pure: the orders
// store runs it on the order it loaded and carries out the plan in its transaction.
namespace kelpo::core::orders {

// Why the replacement's line list does not fit the order. `item_id` names the line.
struct ReplaceRefusal {
  enum class Kind {
    unknown_item,       // an `itemId` names no live line of the order
    duplicate_item,     // two inputs name the same line
    sent_item_missing,  // a sent or paid line is not named by any input
  };
  Kind kind;
  std::string item_id;

  bool operator==(const ReplaceRefusal&) const = default;
};

struct ReplacePlan {
  // Inputs to price and insert: their positions in the input list (also their new `sort`).
  std::vector<std::size_t> to_insert;
  // Sent or paid lines named by an input: they stay, only their `sort` becomes the position.
  std::vector<std::pair<std::string, std::size_t>> locked_sorts;
  // Live lines neither sent nor paid, in the order's line order: deleted before the inserts.
  std::vector<std::string> to_delete;

  bool operator==(const ReplacePlan&) const = default;
};

// Checks and plans the replacement of `items` (the order's lines, voided ones included, in line
// order) by `inputs`. A line is locked (kept as it is, never deleted) when it was sent, is paid,
// or is one of `paid_item_ids`: the lines some payment by item names, refunded in full or not,
// whose payment rows still point at them. The first refusal, in input order and then line order,
// decides.
std::expected<ReplacePlan, ReplaceRefusal> plan_replace(std::span<const OrderItem> items,
                                                        std::span<const OrderLineInput> inputs,
                                                        std::span<const std::string> paid_item_ids);

// Whether a line's item discount stays on its re-priced line `after`: only while it is the line
// the discount was approved for, with the same product, size, options and Sin / Extra changes
// (in any order) and the same quantity; new notes keep it. A fixed discount also stays when the
// quantity only grows, since its amount cannot grow with it; a percent one would, unapproved.
// Anything else must be discounted again by someone allowed to.
bool keeps_item_discount(const OrderItem& before, const QuotedLine& after);

}  // namespace kelpo::core::orders

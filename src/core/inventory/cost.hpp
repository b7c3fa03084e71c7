#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/inventory/records.hpp"

// Stock arithmetic: quantities in thousandths of a base unit, unit costs in millionths of a cent
// per base unit. Unlike money amounts these never fault: divisions are guarded and results
// that do not fit saturate at the largest 64-bit value.
namespace kelpo::core::inventory {

// Largest quantity one request may carry: 1,000,000,000 base units (1000 t of grams).
inline constexpr std::int64_t kMaxQtyMilli = 1'000'000'000'000;

// Largest unit cost an ingredient may have: 1,000,000 cents (10,000.00) per gram, millilitre or
// piece. With this bound and kMaxQtyMilli the value of one movement is at most 10^15 cents and a
// recipe line (at most 10^9 thousandths) costs at most 10^12 cents, so costing stored values
// stays more than three orders of magnitude inside the 64-bit range.
inline constexpr std::int64_t kMaxCostMicrocents = 1'000'000'000'000;

// "g", "ml" or "pc" exactly; anything else is none.
std::optional<BaseUnit> parse_unit(std::string_view text);

std::string_view unit_text(BaseUnit unit);

// Unit cost of a purchase of `qty_milli` for `total_cents`, halves up; a quantity below 2
// divides as 1. 1000 cents for 30,000 thousandths give 33,333,333.
std::int64_t unit_cost_microcents(std::int64_t total_cents, std::int64_t qty_milli);

// Unit cost after a delivery: the average of the stock on hand (none when negative) and the
// delivery, weighted by quantity, halves up. Nothing on hand and nothing received keeps `current`.
std::int64_t weighted_average_cost(std::int64_t on_hand_milli, std::int64_t current_microcents,
                                   std::int64_t received_milli, std::int64_t delivery_microcents);

// Value in cents of the stock on hand, halves up; negative stock is worth 0.
std::int64_t stock_value_cents(std::int64_t on_hand_milli, std::int64_t cost_microcents);

}  // namespace kelpo::core::inventory

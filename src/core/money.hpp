#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Fixed-point arithmetic for every amount of the system. Amounts are int64 cents, rates and
// ratios int64 basis points (10000 = 100 %), quantities thousandths of a base unit and unit
// costs millionths of a cent. Products and numerators are formed in 128 bits, so a value is
// rounded exactly once and only the final quotient is narrowed back to 64 bits.
namespace kelpo::core::money {

__extension__ typedef __int128 int128;

// Rounds numerator / divisor to the nearest integer, exact halves away from zero
// (25/10 -> 3, -25/10 -> -3). The divisor is positive in every use. Throws Fault
// "money amount out of range" when the quotient does not fit in int64 (or the divisor is 0).
std::int64_t div_round(int128 numerator, int128 divisor);

// The tax the amount contains (tax_inclusive) or that is added to it (exclusive).
std::int64_t tax_of(std::int64_t amount, std::int64_t rate_bp, bool tax_inclusive);

// The amount without its tax; for inclusive prices net_of_tax + tax_of == amount.
std::int64_t net_of_tax(std::int64_t amount, std::int64_t rate_bp, bool tax_inclusive);

// numerator / divisor in basis points; none when the divisor is 0 or negative.
std::optional<std::int64_t> ratio_bp(std::int64_t numerator, std::int64_t divisor);

// Cost in cents of qty_milli thousandths at cost_microcents millionths of a cent per unit.
std::int64_t milli_cost_cents(std::int64_t qty_milli, std::int64_t cost_microcents);

}  // namespace kelpo::core::money

namespace kelpo::core::currency {

// Minor-unit digits of a supported currency code (exact, case-sensitive), or none.
std::optional<int> lookup(std::string_view code);

}  // namespace kelpo::core::currency

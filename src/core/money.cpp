#include "core/money.hpp"

#include <array>
#include <limits>
#include <utility>

#include "core/fault.hpp"

namespace kelpo::core::money {
namespace {

constexpr std::int64_t kBasisPoints = 10000;
constexpr std::int64_t kNanocentsPerCent = 1'000'000'000;

std::int64_t narrow(int128 value) {
  if (value < std::numeric_limits<std::int64_t>::min() ||
      value > std::numeric_limits<std::int64_t>::max()) {
    fault("money amount out of range");
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::int64_t div_round(int128 numerator, int128 divisor) {
  // A zero divisor would be undefined behaviour; no caller passes one, so it is a broken
  // invariant like any other unrepresentable result.
  if (divisor == 0) fault("money amount out of range");
  const int128 half = divisor / 2;
  const int128 quotient =
      numerator >= 0 ? (numerator + half) / divisor : (numerator - half) / divisor;
  return narrow(quotient);
}

std::int64_t tax_of(std::int64_t amount, std::int64_t rate_bp, bool tax_inclusive) {
  if (!tax_inclusive) return div_round(int128{amount} * rate_bp, kBasisPoints);
  if (rate_bp == 0) return 0;
  // The tax is what is left once the net is rounded, so net + tax is exactly the amount.
  const std::int64_t net = net_of_tax(amount, rate_bp, true);
  return narrow(int128{amount} - net);
}

std::int64_t net_of_tax(std::int64_t amount, std::int64_t rate_bp, bool tax_inclusive) {
  if (!tax_inclusive || rate_bp == 0) return amount;
  return div_round(int128{amount} * kBasisPoints, int128{kBasisPoints} + rate_bp);
}

std::optional<std::int64_t> ratio_bp(std::int64_t numerator, std::int64_t divisor) {
  if (divisor <= 0) return std::nullopt;
  return div_round(int128{numerator} * kBasisPoints, divisor);
}

std::int64_t milli_cost_cents(std::int64_t qty_milli, std::int64_t cost_microcents) {
  return div_round(int128{qty_milli} * cost_microcents, kNanocentsPerCent);
}

}  // namespace kelpo::core::money

namespace kelpo::core::currency {

std::optional<int> lookup(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, int>, 9> kTable{{
      {"MXN", 2},
      {"USD", 2},
      {"CAD", 2},
      {"EUR", 2},
      {"GTQ", 2},
      {"COP", 2},
      {"PEN", 2},
      {"ARS", 2},
      {"CLP", 0},
  }};
  if (code.size() != 3) return std::nullopt;
  for (const auto& [known, digits] : kTable) {
    if (known == code) return digits;
  }
  return std::nullopt;
}

}  // namespace kelpo::core::currency

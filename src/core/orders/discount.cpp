#include "core/orders/discount.hpp"

#include <algorithm>
#include <numeric>

#include "core/money.hpp"

namespace kelpo::core::discount {

using money::int128;

std::string_view kind_text(DiscountKind kind) {
  return kind == DiscountKind::Percent ? "percent" : "fixed";
}

std::optional<DiscountKind> parse_kind(std::string_view text) {
  if (text == "percent") return DiscountKind::Percent;
  if (text == "fixed") return DiscountKind::Fixed;
  return std::nullopt;
}

std::optional<Discount> from_columns(const std::optional<std::string>& kind,
                                     std::optional<std::int64_t> value,
                                     const std::optional<std::string>& reason) {
  if (!kind || !value) return std::nullopt;
  const auto parsed = parse_kind(*kind);
  if (!parsed) return std::nullopt;
  return Discount{*parsed, *value, reason.value_or(std::string{})};
}

std::int64_t amount(const Discount& discount, std::int64_t base) {
  const std::int64_t raw = discount.kind == DiscountKind::Percent
                               ? money::div_round(int128{base} * discount.value, 10000)
                               : discount.value;
  const std::int64_t cap = base > 0 ? base : 0;
  return std::clamp<std::int64_t>(raw, 0, cap);
}

std::vector<std::int64_t> allocate(std::int64_t amount, std::span<const std::int64_t> values) {
  const std::size_t n = values.size();
  std::vector<std::int64_t> shares(n, 0);
  int128 worth = 0;
  for (const std::int64_t v : values) worth += std::max<std::int64_t>(v, 0);
  if (amount <= 0 || worth == 0) return shares;

  // a <= amount, so every share and the leftover fit in 64 bits.
  const int128 a = std::min<int128>(amount, worth);
  std::vector<int128> remainders(n, 0);
  int128 given = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int128 w = std::max<std::int64_t>(values[i], 0);
    const int128 share = a * w / worth;  // both non-negative: truncation is the floor
    shares[i] = static_cast<std::int64_t>(share);
    remainders[i] = a * w - share * worth;
    given += share;
  }

  int128 left = a - given;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return remainders[x] > remainders[y]; });
  for (const std::size_t i : order) {
    if (left == 0) break;
    if (shares[i] < values[i]) {
      ++shares[i];
      --left;
    }
  }
  return shares;
}

}  // namespace kelpo::core::discount

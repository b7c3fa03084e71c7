#include "store/sales/sold_lines.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "store/try.hpp"

namespace kelpo::store::sales {
namespace {

// A product as one sale line names it: a product sold under two names (renamed between two
// orders) sums as two, as the fold's list by name shows it.
struct SoldAs {
  std::string product_id;
  std::string name;
  bool operator==(const SoldAs&) const = default;
};

struct SoldAsHash {
  std::size_t operator()(const SoldAs& key) const {
    const std::size_t id = std::hash<std::string>{}(key.product_id);
    return id ^
           (std::hash<std::string>{}(key.name) + 0x9e3779b97f4a7c15ULL + (id << 6) + (id >> 2));
  }
};

constexpr std::string_view kCategoryOfProduct =
    "SELECT c.name FROM product p LEFT JOIN category c ON c.id = p.category_id WHERE p.id = ?1";

}  // namespace

StoreResult<std::vector<core::SoldLine>> summed_lines(db::Connection& connection, db::Query lines) {
  std::unordered_map<SoldAs, core::SoldLine, SoldAsHash> sums;
  KELPO_TRY(lines.for_each([&](const db::Row& r) -> db::Result<void> {
    SoldAs key;
    KELPO_TRY_ASSIGN(key.product_id, r.get_at<std::string>(0));
    KELPO_TRY_ASSIGN(key.name, r.get_at<std::string>(1));
    KELPO_TRY_ASSIGN(const auto quantity, r.get_at<std::int64_t>(2));
    KELPO_TRY_ASSIGN(const auto amount, r.get_at<std::int64_t>(3));
    KELPO_TRY_ASSIGN(const auto tax, r.get_at<std::int64_t>(4));
    auto [slot, added] = sums.try_emplace(std::move(key));
    core::SoldLine& sum = slot->second;
    if (added) {
      sum.product_id = slot->first.product_id;
      sum.product_name = slot->first.name;
    }
    sum.quantity += quantity;
    sum.amount_cents += amount;
    sum.tax_cents += tax;
    return {};
  }));

  // A line counts in the category its product is in now, whenever it was sold.
  std::unordered_map<std::string, std::string> category_of;
  std::vector<core::SoldLine> out;
  out.reserve(sums.size());
  for (auto& [key, sum] : sums) {
    auto [known, added] = category_of.try_emplace(key.product_id);
    if (added) {
      KELPO_TRY_ASSIGN(auto category, connection.query(kCategoryOfProduct, key.product_id)
                                          .fetch_optional_scalar<std::optional<std::string>>());
      if (category && *category) known->second = std::move(**category);
    }
    sum.category_name = known->second;
    out.push_back(std::move(sum));
  }
  return out;
}

}  // namespace kelpo::store::sales

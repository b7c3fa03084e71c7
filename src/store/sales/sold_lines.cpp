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

// One sold line as the lines' statement selects it: the sold line without its category, which
// comes from the product once the lines are summed.
struct SoldLineRow {
  core::SoldLine line;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("product_id", r.line.product_id);
    visit("name_snapshot", r.line.product_name);
    visit("quantity", r.line.quantity);
    visit("amount_cents", r.line.amount_cents);
    visit("tax_cents", r.line.tax_cents);
  }
};

constexpr std::string_view kCategoryOfProduct =
    "SELECT c.name FROM product p LEFT JOIN category c ON c.id = p.category_id WHERE p.id = ?1";

}  // namespace

StoreResult<std::vector<core::SoldLine>> summed_lines(db::Connection& connection, db::Query lines) {
  std::unordered_map<SoldAs, core::SoldLine, SoldAsHash> sums;
  KELPO_TRY(lines.for_each([&](const db::Row& r) -> db::Result<void> {
    KELPO_TRY_ASSIGN(auto row, db::read_record<SoldLineRow>(r));
    core::SoldLine& line = row.line;
    auto [slot, added] = sums.try_emplace(
        SoldAs{.product_id = std::move(line.product_id), .name = std::move(line.product_name)});
    core::SoldLine& sum = slot->second;
    if (added) {
      sum.product_id = slot->first.product_id;
      sum.product_name = slot->first.name;
    }
    sum.quantity += line.quantity;
    sum.amount_cents += line.amount_cents;
    sum.tax_cents += line.tax_cents;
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

#include "core/orders/replace_plan.hpp"

#include <algorithm>
#include <set>
#include <tuple>

namespace kelpo::core::orders {
namespace {

bool locked(const OrderItem& item, std::span<const std::string> paid_item_ids) {
  return item.sent_at.has_value() || item.paid ||
         std::ranges::find(paid_item_ids, item.id) != paid_item_ids.end();
}

const OrderItem* live_item(std::span<const OrderItem> items, const std::string& id) {
  for (const auto& item : items) {
    if (!item.voided_at && item.id == id) return &item;
  }
  return nullptr;
}

std::vector<std::tuple<std::string, bool>> pick_set(std::span<const OptionPick> picks) {
  std::vector<std::tuple<std::string, bool>> out;
  for (const auto& p : picks) out.emplace_back(p.line_id, p.extra);
  std::ranges::sort(out);
  return out;
}

std::vector<std::tuple<std::string, Change>> change_set(std::span<const IngredientChange> changes) {
  std::vector<std::tuple<std::string, Change>> out;
  for (const auto& c : changes) out.emplace_back(c.ingredient_id, c.change);
  std::ranges::sort(out);
  return out;
}

}  // namespace

std::expected<ReplacePlan, ReplaceRefusal> plan_replace(
    std::span<const OrderItem> items, std::span<const OrderLineInput> inputs,
    std::span<const std::string> paid_item_ids) {
  using Kind = ReplaceRefusal::Kind;
  ReplacePlan plan;
  std::set<std::string> named;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& id = inputs[i].item_id;
    if (!id) {
      plan.to_insert.push_back(i);
      continue;
    }
    const OrderItem* item = live_item(items, *id);
    if (!item) return std::unexpected(ReplaceRefusal{Kind::unknown_item, *id});
    // Two inputs under one id would insert one line id twice: the request is at fault.
    if (!named.insert(*id).second) {
      return std::unexpected(ReplaceRefusal{Kind::duplicate_item, *id});
    }
    if (locked(*item, paid_item_ids)) {
      plan.locked_sorts.emplace_back(*id, i);
    } else {
      plan.to_insert.push_back(i);
    }
  }
  for (const auto& item : items) {
    if (item.voided_at) continue;
    if (locked(item, paid_item_ids)) {
      if (!named.contains(item.id)) {
        return std::unexpected(ReplaceRefusal{Kind::sent_item_missing, item.id});
      }
    } else {
      plan.to_delete.push_back(item.id);
    }
  }
  return plan;
}

bool keeps_item_discount(const OrderItem& before, const QuotedLine& after) {
  if (!before.discount) return false;
  const bool same_dish = before.product_id == after.product_id && before.size_id == after.size_id &&
                         pick_set(before.options) == pick_set(after.options) &&
                         change_set(before.changes) == change_set(after.changes);
  if (!same_dish) return false;
  if (before.discount->kind == DiscountKind::Fixed) return after.quantity >= before.quantity;
  return after.quantity == before.quantity;
}

}  // namespace kelpo::core::orders

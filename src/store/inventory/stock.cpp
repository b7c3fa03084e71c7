#include "store/inventory/stock.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/fault.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "core/recipe/for_size.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/inventory/ingredients.hpp"
#include "store/inventory/stock_batch.hpp"
#include "store/menu/recipe.hpp"
#include "store/orders/order_read.hpp"
#include "store/try.hpp"

namespace kelpo::store::stock {
namespace {

using core::json::Json;

// A product that may have to go off sale, with its recipe.
struct Candidate {
  std::string id;
  std::string recipe_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("recipe_id", r.recipe_id);
  }
};

// The product's recipe whatever the product's own state: an archived product's lines still
// consume by it; only the recipe's own archiving makes them consume nothing.
StoreResult<std::optional<core::LoadedRecipe>> product_recipe(db::Connection& connection,
                                                              std::string_view product_id) {
  KELPO_TRY_ASSIGN(const auto recipe_id,
                   connection.query("SELECT recipe_id FROM product WHERE id = ?", product_id)
                       .fetch_optional_scalar<std::optional<std::string>>());
  if (!recipe_id || !*recipe_id) return std::optional<core::LoadedRecipe>();
  return recipe::load_recipe(connection, **recipe_id);
}

// The payload of a product taken off sale because an ingredient ran out.
struct Availability {
  bool available = false;
  std::string id;
  std::string ingredient_id;
  std::string reason;
};
constexpr auto describe(core::json::For<Availability>) {
  using core::json::field;
  using R = Availability;
  return core::json::record<R>("ProductAvailability", field("available", &R::available),
                               field("id", &R::id), field("ingredientId", &R::ingredient_id),
                               field("reason", &R::reason));
}

}  // namespace

StoreResult<void> RecipeBook::read_for_order(db::Connection& connection,
                                             std::string_view order_id) {
  KELPO_TRY_ASSIGN(const auto product_ids,
                   connection
                       .query("SELECT DISTINCT product_id FROM order_item\n"
                              " WHERE order_id = ? AND stock_deducted_at IS NULL AND voided_at IS "
                              "NULL",
                              order_id)
                       .fetch_all([](const db::Row& r) { return r.get_at<std::string>(0); }));
  for (const auto& id : product_ids) KELPO_TRY(of(connection, id));
  return {};
}

StoreResult<const std::optional<core::LoadedRecipe>*> RecipeBook::of(db::Connection& connection,
                                                                     std::string_view product_id) {
  if (const auto found = by_product_.find(product_id); found != by_product_.end()) {
    return &found->second;
  }
  KELPO_TRY_ASSIGN(auto recipe, product_recipe(connection, product_id));
  return &by_product_.emplace(std::string(product_id), std::move(recipe)).first->second;
}

const std::optional<RecipeBook::OwedLine>* RecipeBook::owed(std::string_view item_id) const {
  const auto found = owed_.find(item_id);
  return found == owed_.end() ? nullptr : &found->second;
}

void RecipeBook::note_owed(std::string item_id, std::optional<OwedLine> line) {
  owed_.insert_or_assign(std::move(item_id), std::move(line));
}

StoreResult<std::optional<PendingItem>> pending_item(db::Connection& connection,
                                                     std::string_view item_id) {
  return connection
      .query(
          "SELECT id, product_id, quantity, recipe_size_id FROM order_item\n"
          " WHERE id = ? AND stock_deducted_at IS NULL AND voided_at IS NULL",
          item_id)
      .fetch_optional<PendingItem>();
}

StoreResult<StockNeed> item_usage(db::Connection& connection, const PendingItem& item,
                                  RecipeBook* recipes) {
  RecipeBook own;
  KELPO_TRY_ASSIGN(const auto* found, (recipes ? *recipes : own).of(connection, item.product_id));
  const std::optional<core::LoadedRecipe>& recipe = *found;
  core::RecipeForSize view;
  if (recipe && !recipe->sizes.empty()) {
    const auto chosen = std::ranges::find_if(recipe->sizes, [&](const core::LoadedSize& s) {
      return item.recipe_size_id && s.id == *item.recipe_size_id;
    });
    const std::string& size_id =
        chosen != recipe->sizes.end() ? chosen->id : recipe->sizes.front().id;
    view = core::recipe::for_size(*recipe, size_id);
  }
  KELPO_TRY_ASSIGN(const auto states, orders::load_item_line_states(connection, item.id));
  return core::recipe::item_usage(view, states.changes, states.options, item.quantity);
}

StoreResult<StockNeed> needed_for_items(db::Connection& connection,
                                        std::span<const std::string> item_ids,
                                        RecipeBook* recipes) {
  StockNeed total;
  for (const std::string& id : item_ids) {
    KELPO_TRY_ASSIGN(const auto item, pending_item(connection, id));
    if (!item) continue;
    KELPO_TRY_ASSIGN(const auto need, item_usage(connection, *item, recipes));
    core::recipe::add_need(total, need);
  }
  return total;
}

StoreResult<StockNeed> needed_for_items(db::WriteTransaction& tx,
                                        std::span<const std::string> item_ids,
                                        RecipeBook& recipes) {
  StockNeed total;
  for (const std::string& id : item_ids) {
    KELPO_TRY_ASSIGN(auto item, pending_item(tx, id));
    if (!item) {
      recipes.note_owed(id, std::nullopt);
      continue;
    }
    KELPO_TRY_ASSIGN(auto need, item_usage(tx, *item, &recipes));
    core::recipe::add_need(total, need);
    recipes.note_owed(id, RecipeBook::OwedLine{.item = std::move(*item), .need = std::move(need)});
  }
  return total;
}

StoreResult<std::vector<core::Shortage>> shortages(db::Connection& connection,
                                                   const StockNeed& need,
                                                   const core::InventorySettings& settings) {
  std::vector<core::Shortage> out;
  for (const auto& [id, needed] : need) {
    KELPO_TRY_ASSIGN(const auto ingredient, inventory::get_ingredient(connection, id));
    if (!ingredient || needed <= ingredient->on_hand_milli) continue;
    out.push_back({.ingredient_id = ingredient->id,
                   .name = ingredient->name,
                   .base_unit = ingredient->base_unit,
                   .on_hand_milli = ingredient->on_hand_milli,
                   .needed_milli = needed,
                   .policy = core::inventory::effective_policy(*ingredient, settings)});
  }
  return out;
}

StoreResult<std::vector<std::string>> deduct_item(db::WriteTransaction& tx,
                                                  std::span<const std::string> item_ids,
                                                  const core::InventorySettings& settings,
                                                  std::optional<std::string_view> staff_id,
                                                  std::int64_t now_ms, RecipeBook* recipes) {
  // Each line as the sale's check found it in this transaction, with what it owes; else read
  // now, what it owes worked out once it is marked.
  struct Owing {
    PendingItem item;
    std::optional<StockNeed> need;
  };
  std::vector<Owing> pending;
  for (const std::string& id : item_ids) {
    if (const auto* noted = recipes ? recipes->owed(id) : nullptr) {
      if (*noted) pending.push_back({.item = (*noted)->item, .need = (*noted)->need});
      continue;
    }
    KELPO_TRY_ASSIGN(auto item, pending_item(tx, id));
    if (item) pending.push_back({.item = std::move(*item), .need = std::nullopt});
  }

  // The batch prices each movement at the ingredient's cost before this call, and its level
  // then decides whether the low-stock alert is a crossing.
  inventory::StockBatch batch(tx, staff_id, now_ms);
  for (Owing& owing : pending) {
    const PendingItem& item = owing.item;
    // The guard makes a line deduct once, even listed twice or raced by another writer.
    KELPO_TRY_ASSIGN(const auto marked, tx.query("UPDATE order_item SET stock_deducted_at = ? "
                                                 "WHERE id = ? AND stock_deducted_at IS NULL",
                                                 now_ms, item.id)
                                            .execute());
    if (marked == 0 || !settings.enabled) continue;
    if (!owing.need) {
      KELPO_TRY_ASSIGN(owing.need, item_usage(tx, item, recipes));
    }
    for (const auto& [ingredient_id, qty] : *owing.need) {
      // The smallest 64-bit value has no negation; no recipe quantity comes near it.
      if (qty == std::numeric_limits<std::int64_t>::min()) core::fault("stock usage out of range");
      KELPO_TRY(batch.move({.ingredient_id = ingredient_id,
                            .delta_milli = -qty,
                            .reason = core::MovementReason::Sale,
                            .order_item_id = item.id}));
    }
  }

  std::vector<std::string> made_unavailable;
  KELPO_TRY(batch.finish([&](const core::Ingredient& after) -> StoreResult<void> {
    if (after.on_hand_milli > 0 || !core::inventory::auto86_in_force(after, settings)) return {};
    KELPO_TRY_ASSIGN(auto products, auto_86(tx, after.id, staff_id, now_ms));
    for (auto& product : products) made_unavailable.push_back(std::move(product));
    return {};
  }));
  return made_unavailable;
}

StoreResult<std::vector<std::string>> products_to_86(db::Connection& connection,
                                                     std::string_view ingredient_id) {
  // Ordered so that the events of one deduction come in the same order on every run.
  KELPO_TRY_ASSIGN(const auto candidates,
                   connection
                       .query("SELECT DISTINCT p.id, p.recipe_id FROM product p\n"
                              "  JOIN recipe_line l ON l.recipe_id = p.recipe_id AND "
                              "l.archived_at IS NULL\n"
                              " WHERE l.ingredient_id = ? AND p.available = 1 AND "
                              "p.archived_at IS NULL\n"
                              " ORDER BY p.id",
                              ingredient_id)
                       .fetch_all<Candidate>());
  std::vector<std::string> chosen;
  if (candidates.empty()) return chosen;
  KELPO_TRY_ASSIGN(const auto sold_out, recipe::sold_out_ingredients(connection));
  for (const Candidate& candidate : candidates) {
    KELPO_TRY_ASSIGN(const auto loaded, recipe::load_recipe(connection, candidate.recipe_id));
    if (!loaded) continue;
    if (core::recipe::runs_out_with(*loaded, ingredient_id, sold_out)) {
      chosen.push_back(candidate.id);
    }
  }
  return chosen;
}

StoreResult<std::vector<std::string>> auto_86(db::WriteTransaction& tx,
                                              std::string_view ingredient_id,
                                              std::optional<std::string_view> staff_id,
                                              std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto products, products_to_86(tx, ingredient_id));
  for (const std::string& product : products) {
    KELPO_TRY(
        tx.query("UPDATE product SET available = 0, updated_at = ? WHERE id = ?", now_ms, product)
            .execute());
    const Availability payload{.available = false,
                               .id = product,
                               .ingredient_id = std::string(ingredient_id),
                               .reason = "auto_86"};
    KELPO_TRY(events::append(tx, {.type = EventType::ProductAvailability,
                                  .entity_id = product,
                                  .payload = core::json::to_json(payload),
                                  .staff_id = staff_id}));
  }
  return products;
}

}  // namespace kelpo::store::stock

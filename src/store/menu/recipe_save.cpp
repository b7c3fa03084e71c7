#include "store/menu/recipe_save.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "core/id.hpp"
#include "core/recipe/costing.hpp"
#include "core/text.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/try.hpp"

namespace kelpo::store::recipe {
namespace {

using core::LoadedGroup;
using core::LoadedLine;
using core::LoadedSize;

// Live rows that input rows have kept; each live row can be kept once.
class Claims {
 public:
  bool taken(std::string_view id) const {
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
  }
  void take(std::string id) { ids_.push_back(std::move(id)); }

 private:
  std::vector<std::string> ids_;
};

// The first unclaimed candidate of `rows` that `fits`, claimed; none when there is none.
template <class Row, class Fits>
std::optional<std::string> claim_first(const std::vector<Row>& rows, Claims& claims, Fits fits) {
  for (const Row& row : rows) {
    if (!claims.taken(row.id) && fits(row)) {
      claims.take(row.id);
      return row.id;
    }
  }
  return std::nullopt;
}

// The id each input row keeps (none: a new row), in input order.
struct Resolved {
  std::vector<std::optional<std::string>> sizes;
  std::vector<std::optional<std::string>> lines;
  std::vector<std::optional<std::string>> groups;
  std::vector<std::vector<std::optional<std::string>>> options;  // per group

  static bool in(const std::vector<std::optional<std::string>>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  bool keeps_size(std::string_view id) const { return in(sizes, id); }
  bool keeps_group(std::string_view id) const { return in(groups, id); }
  bool keeps_line(std::string_view id) const {
    return in(lines, id) || std::any_of(options.begin(), options.end(),
                                        [id](const auto& ids) { return in(ids, id); });
  }
};

Resolved resolve(const core::LoadedRecipe& recipe, const core::RecipeInput& input) {
  Resolved out;
  Claims sizes, lines, groups, options;

  for (const core::RecipeSizeInput& size : input.sizes) {
    if (size.id) {
      out.sizes.push_back(claim_first(recipe.sizes, sizes,
                                      [&](const LoadedSize& row) { return row.id == *size.id; }));
    } else if (input.sizes.size() == 1 && !recipe.sizes.empty() &&
               !sizes.taken(recipe.sizes.front().id)) {
      sizes.take(recipe.sizes.front().id);
      out.sizes.push_back(recipe.sizes.front().id);
    } else {
      out.sizes.push_back(std::nullopt);
    }
  }

  for (const core::RecipeLineInput& line : input.lines) {
    out.lines.push_back(claim_first(recipe.lines, lines, [&](const LoadedLine& row) {
      if (row.group_id) return false;
      return line.id ? row.id == *line.id : row.ingredient_id == line.ingredient_id;
    }));
  }

  for (const core::RecipeGroupInput& group : input.groups) {
    const std::optional<std::string> kept =
        claim_first(recipe.groups, groups, [&](const LoadedGroup& row) {
          return group.id ? row.id == *group.id : core::text::ascii_iequal(row.name, group.name);
        });
    out.groups.push_back(kept);
    std::vector<std::optional<std::string>>& group_options = out.options.emplace_back();
    for (const core::RecipeOptionInput& option : group.options) {
      if (!kept) {
        group_options.push_back(std::nullopt);
        continue;
      }
      group_options.push_back(claim_first(recipe.lines, options, [&](const LoadedLine& row) {
        if (row.group_id != *kept) return false;
        if (option.id) return row.id == *option.id;
        if (option.ingredient_id) return row.ingredient_id == option.ingredient_id;
        if (option.label) return !row.ingredient_id && row.label == option.label;
        return !row.ingredient_id && !row.label;
      }));
    }
  }
  return out;
}

RecipeResult<void> check_ingredients(db::Connection& connection, const core::RecipeInput& input) {
  const auto live = [&](std::string_view id) -> RecipeResult<void> {
    KELPO_TRY_ASSIGN(
        auto found,
        connection.query("SELECT 1 FROM ingredient WHERE id = ? AND archived_at IS NULL", id)
            .fetch_optional_scalar<std::int64_t>());
    if (!found) return std::unexpected(RecipeError::Kind::ingredient_missing);
    return {};
  };
  for (const core::RecipeLineInput& line : input.lines) KELPO_TRY(live(line.ingredient_id));
  for (const core::RecipeGroupInput& group : input.groups) {
    for (const core::RecipeOptionInput& option : group.options) {
      if (option.ingredient_id) KELPO_TRY(live(*option.ingredient_id));
    }
  }
  return {};
}

StoreResult<void> archive(db::WriteTransaction& tx, std::string_view table, std::string_view id,
                          std::int64_t now_ms) {
  const std::string sql = "UPDATE " + std::string(table) + " SET archived_at = ? WHERE id = ?";
  KELPO_TRY(tx.query(sql, now_ms, id).execute());
  return {};
}

std::string id_or_new(const std::optional<std::string>& resolved) {
  return resolved ? *resolved : core::id::new_id();
}

// Kept base lines whose ingredient changes are taken out of the live set before any base line
// is written. Two kept lines may exchange their ingredients, and a new line may take the
// ingredient a kept line gives up; written one by one, the first of them would still meet the
// other live line on the one-live-line-per-ingredient index. Writing the line puts it back.
StoreResult<void> park_changed_lines(db::WriteTransaction& tx, const core::LoadedRecipe& recipe,
                                     const core::RecipeInput& input, const Resolved& resolved,
                                     std::int64_t now_ms) {
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    if (!resolved.lines[i]) continue;
    const auto row = std::find_if(recipe.lines.begin(), recipe.lines.end(),
                                  [&](const LoadedLine& r) { return r.id == *resolved.lines[i]; });
    if (row != recipe.lines.end() && row->ingredient_id != input.lines[i].ingredient_id) {
      KELPO_TRY(archive(tx, "recipe_line", row->id, now_ms));
    }
  }
  return {};
}

}  // namespace

StoreResult<void> set_line_quantities(db::WriteTransaction& tx, std::string_view line_id,
                                      std::span<const std::string> size_ids,
                                      std::span<const std::int64_t> qtys) {
  KELPO_TRY(tx.query("DELETE FROM recipe_line_qty WHERE line_id = ?", line_id).execute());
  const std::size_t n = std::min(size_ids.size(), qtys.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (qtys[i] <= 0) continue;  // no row: the line is not used in that size
    KELPO_TRY(tx.query("INSERT INTO recipe_line_qty (line_id, size_id, qty_milli) VALUES (?, ?, ?)",
                       line_id, size_ids[i], qtys[i])
                  .execute());
  }
  return {};
}

RecipeResult<core::Recipe> save_recipe(db::WriteTransaction& tx, std::string_view recipe_id,
                                       const core::RecipeInput& input,
                                       std::optional<std::string_view> staff_id,
                                       std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto loaded, load_recipe(tx, recipe_id));
  if (!loaded) return std::unexpected(RecipeError::not_found("recipe"));
  const core::LoadedRecipe& recipe = *loaded;
  KELPO_TRY(check_ingredients(tx, input));

  const Resolved resolved = resolve(recipe, input);

  for (const LoadedLine& line : recipe.lines) {
    if (!resolved.keeps_line(line.id)) KELPO_TRY(archive(tx, "recipe_line", line.id, now_ms));
  }
  for (const LoadedGroup& group : recipe.groups) {
    if (!resolved.keeps_group(group.id)) KELPO_TRY(archive(tx, "recipe_group", group.id, now_ms));
  }
  for (const LoadedSize& size : recipe.sizes) {
    if (resolved.keeps_size(size.id)) continue;
    KELPO_TRY(archive(tx, "recipe_size", size.id, now_ms));
    KELPO_TRY(tx.query("DELETE FROM product_size_price WHERE size_id = ?", size.id).execute());
  }

  std::vector<std::string> size_ids;
  for (std::size_t i = 0; i < input.sizes.size(); ++i) {
    const core::RecipeSizeInput& size = input.sizes[i];
    const auto sort = static_cast<std::int64_t>(i);
    if (resolved.sizes[i]) {
      KELPO_TRY(tx.query("UPDATE recipe_size SET name = ?, sort = ? WHERE id = ?", size.name, sort,
                         *resolved.sizes[i])
                    .execute());
      size_ids.push_back(*resolved.sizes[i]);
    } else {
      std::string id = core::id::new_id();
      KELPO_TRY(tx.query("INSERT INTO recipe_size (id, recipe_id, name, sort) VALUES (?, ?, ?, ?)",
                         id, recipe.id, size.name, sort)
                    .execute());
      size_ids.push_back(std::move(id));
    }
  }

  KELPO_TRY(park_changed_lines(tx, recipe, input, resolved, now_ms));
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    const core::RecipeLineInput& line = input.lines[i];
    const std::string id = id_or_new(resolved.lines[i]);
    KELPO_TRY(
        tx.query(
              "INSERT INTO recipe_line (id, recipe_id, ingredient_id, removable, extra_allowed,\n"
              "                                  extra_qty_milli, extra_price_cents, sort)\n"
              "         VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
              "         ON CONFLICT (id) DO UPDATE SET ingredient_id = excluded.ingredient_id,\n"
              "             removable = excluded.removable, extra_allowed = "
              "excluded.extra_allowed,\n"
              "             extra_qty_milli = excluded.extra_qty_milli,\n"
              "             extra_price_cents = excluded.extra_price_cents, sort = excluded.sort,\n"
              "             archived_at = NULL",
              id, recipe.id, line.ingredient_id, line.removable, line.extra_allowed,
              line.extra_qty_milli, line.extra_price_cents, static_cast<std::int64_t>(i))
            .execute());
    KELPO_TRY(set_line_quantities(tx, id, size_ids, line.qtys));
  }

  for (std::size_t g = 0; g < input.groups.size(); ++g) {
    const core::RecipeGroupInput& group = input.groups[g];
    const std::string group_id = id_or_new(resolved.groups[g]);
    KELPO_TRY(tx.query("INSERT INTO recipe_group (id, recipe_id, name, min_select, max_select, "
                       "free_count, sort)\n"
                       "         VALUES (?, ?, ?, ?, ?, ?, ?)\n"
                       "         ON CONFLICT (id) DO UPDATE SET name = excluded.name, min_select = "
                       "excluded.min_select,\n"
                       "             max_select = excluded.max_select, free_count = "
                       "excluded.free_count, sort = excluded.sort",
                       group_id, recipe.id, group.name, group.min_select, group.max_select,
                       group.free_count, static_cast<std::int64_t>(g))
                  .execute());
    for (std::size_t j = 0; j < group.options.size(); ++j) {
      const core::RecipeOptionInput& option = group.options[j];
      const std::string id = id_or_new(resolved.options[g][j]);
      KELPO_TRY(
          tx.query(
                "INSERT INTO recipe_line (id, recipe_id, group_id, ingredient_id, label, "
                "is_default,\n"
                "                                  price_delta_cents, extra_allowed, "
                "extra_qty_milli,\n"
                "                                  extra_price_cents, sort)\n"
                "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
                "         ON CONFLICT (id) DO UPDATE SET group_id = excluded.group_id,\n"
                "             ingredient_id = excluded.ingredient_id, label = excluded.label,\n"
                "             is_default = excluded.is_default, price_delta_cents = "
                "excluded.price_delta_cents,\n"
                "             extra_allowed = excluded.extra_allowed, extra_qty_milli = "
                "excluded.extra_qty_milli,\n"
                "             extra_price_cents = excluded.extra_price_cents, sort = excluded.sort",
                id, recipe.id, group_id, option.ingredient_id, option.label, option.is_default,
                option.price_delta_cents, option.extra_allowed, option.extra_qty_milli,
                option.extra_price_cents, static_cast<std::int64_t>(j))
              .execute());
      KELPO_TRY(set_line_quantities(tx, id, size_ids, option.qtys));
    }
  }

  KELPO_TRY(tx.query("UPDATE recipe SET name = ?, prep_notes = ?, updated_at = ? WHERE id = ?",
                     input.name, input.prep_notes, now_ms, recipe.id)
                .execute());
  KELPO_TRY(tx.query("UPDATE product SET price_cents = (\n"
                     "             SELECT psp.price_cents FROM product_size_price psp\n"
                     "             JOIN recipe_size s ON s.id = psp.size_id\n"
                     "             WHERE psp.product_id = product.id AND s.archived_at IS NULL\n"
                     "             ORDER BY s.sort, s.rowid LIMIT 1)\n"
                     "         WHERE recipe_id = ? AND EXISTS (\n"
                     "             SELECT 1 FROM product_size_price psp JOIN recipe_size s ON s.id "
                     "= psp.size_id\n"
                     "             WHERE psp.product_id = product.id AND s.archived_at IS NULL)",
                     recipe.id)
                .execute());

  KELPO_TRY_ASSIGN(auto reloaded, load_recipe(tx, recipe.id));
  if (!reloaded) return std::unexpected(RecipeError::not_found("recipe"));
  KELPO_TRY_ASSIGN(auto products, products_of_recipe(tx, *reloaded));
  core::Recipe saved = core::recipe::recipe_view(*reloaded, std::move(products));
  KELPO_TRY(events::append(tx, {.type = EventType::RecipeUpdated,
                                .entity_id = saved.id,
                                .payload = saved,
                                .staff_id = staff_id}));
  return saved;
}

}  // namespace kelpo::store::recipe

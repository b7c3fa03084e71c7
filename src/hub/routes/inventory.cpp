#include "hub/routes/inventory.hpp"
#include "hub/api_error/record_answer.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "core/inventory/input.hpp"
#include "core/inventory/queries.hpp"
#include "core/json/write.hpp"
#include "hub/categories/handlers.hpp"
#include "hub/errors/inventory.hpp"
#include "store/inventory/ingredient_categories.hpp"
#include "store/inventory/ingredients.hpp"
#include "store/inventory/ledger.hpp"
#include "store/inventory/settings.hpp"
#include "store/settings_readers.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;
namespace inventory = store::inventory;

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 200;

// --- Ingredients ---

Result list_ingredients(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto list, inventory::list_ingredients(*db));
  return record_answer(200, list);
}

Result create_ingredient(Context& ctx, core::IngredientInput body) {
  KELPO_TRY_ASSIGN(auto input, core::inventory::validate_ingredient_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto made,
                   inventory::create_ingredient(*tx, input, ctx.staff().staff.id, ctx.now_ms()));
  return record_answer(201, made);
}

Result update_ingredient(Context& ctx, core::IngredientPatch body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  // An unknown id answers 404 before the patch is judged against a stored ingredient.
  KELPO_TRY_ASSIGN(const auto stored, inventory::require_ingredient(*tx, id));
  KELPO_TRY_ASSIGN(auto patch, core::inventory::validate_ingredient_patch(std::move(body), stored));
  KELPO_TRY_ASSIGN(auto changed, inventory::update_ingredient(*tx, id, patch, ctx.staff().staff.id,
                                                              ctx.now_ms()));
  return record_answer(200, changed);
}

Result archive_ingredient(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(inventory::archive_ingredient(*tx, id, ctx.staff().staff.id, ctx.now_ms()));
  return Response::empty(204);
}

// --- Stock batches ---

Result receive_purchase(Context& ctx, core::PurchaseInput body) {
  KELPO_TRY_ASSIGN(auto input, core::inventory::validate_purchase_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto list,
                   inventory::receive_purchase(*tx, input, ctx.staff().staff.id, ctx.now_ms()));
  return record_answer(200, list);
}

Result record_count(Context& ctx, core::CountInput body) {
  KELPO_TRY_ASSIGN(auto input, core::inventory::validate_count_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto list,
                   inventory::record_counts(*tx, input, ctx.staff().staff.id, ctx.now_ms()));
  return record_answer(200, list);
}

Result record_waste(Context& ctx, core::WasteInput body) {
  KELPO_TRY_ASSIGN(auto input, core::inventory::validate_waste_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto list,
                   inventory::record_waste(*tx, input, ctx.staff().staff.id, ctx.now_ms()));
  return record_answer(200, list);
}

Result list_movements(Context& ctx, Query<core::MovementQuery> query) {
  const std::int64_t limit =
      std::clamp(query->limit.value_or(kDefaultLimit), std::int64_t{1}, kMaxLimit);
  const inventory::MovementBound bound{
      query->before.value_or(std::numeric_limits<std::int64_t>::max()),
      query->before ? query->before_id : std::nullopt};
  std::optional<std::string_view> ingredient;
  if (query->ingredient_id) ingredient = *query->ingredient_id;
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto rows, inventory::list_movements(*db, ingredient, bound, limit));
  return record_answer(200, rows);
}

// --- Settings ---

Result get_settings(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto settings, inventory::settings(*db));
  return record_answer(200, settings);
}

Result update_settings(Context& ctx, core::InventorySettingsPatch body) {
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto settings, inventory::update_settings(*tx, body, ctx.staff().staff.id));
  return record_answer(200, settings);
}

// --- Categories ---

Result list_categories(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto list, inventory::list_categories(*db));
  return record_answer(200, list);
}

using Categories = categories::Handlers<&inventory::create_category, &inventory::update_category,
                                        &inventory::archive_category>;

}  // namespace

void add_inventory(RouteTable& table) {
  const Access stock_keepers = staff(core::Permission::manage_inventory);  // no override
  using namespace openapi;
  const auto ingredients = json(array_of<core::Ingredient>());

  table.add(Route{
      .method = Method::get,
      .path = "/ingredients",
      .access = stock_keepers,
      .handler = list_ingredients,
      .operation = Operation{.id = "listIngredients",
                             .tag = "inventory",
                             .responses = {response(200, {}, ingredients)}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/ingredients",
      .access = stock_keepers,
      .handler = create_ingredient,
      .operation = Operation{.id = "createIngredient",
                             .tag = "inventory",
                             .request_body = body(ref<core::IngredientInput>()),
                             .responses = {response(201, {}, json(ref<core::Ingredient>())),
                                           error_response(422)}},
  });
  table.add(Route{
      .method = Method::patch,
      .path = "/ingredients/{id}",
      .access = stock_keepers,
      .handler = update_ingredient,
      .operation = Operation{.id = "updateIngredient",
                             .tag = "inventory",
                             .request_body = body(ref<core::IngredientPatch>()),
                             .responses = {response(200, {}, json(ref<core::Ingredient>())),
                                           error_response(404), error_response(422)}},
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/ingredients/{id}",
      .access = stock_keepers,
      .handler = archive_ingredient,
      .operation = Operation{.id = "archiveIngredient",
                             .tag = "inventory",
                             .responses = {response(204), error_response(404),
                                           error_response(409, "`ingredient_in_use`")}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/inventory/purchases",
      .access = stock_keepers,
      .handler = receive_purchase,
      .operation = Operation{.id = "receivePurchase",
                             .tag = "inventory",
                             .summary = "Receives a delivery; updates stock and weighted-average "
                                        "costs.",
                             .request_body = body(ref<core::PurchaseInput>()),
                             .responses = {response(200, "The updated ingredients", ingredients),
                                           error_response(404), error_response(422)}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/inventory/counts",
      .access = stock_keepers,
      .handler = record_count,
      .operation =
          Operation{.id = "recordCount",
                    .tag = "inventory",
                    .summary = "Records a physical count; differences become `count` movements.",
                    .request_body = body(ref<core::CountInput>()),
                    .responses = {response(200, "The updated ingredients", ingredients),
                                  error_response(404), error_response(422)}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/inventory/waste",
      .access = stock_keepers,
      .handler = record_waste,
      .operation = Operation{.id = "recordWaste",
                             .tag = "inventory",
                             .summary = "Records waste (\"merma\") with a reason.",
                             .request_body = body(ref<core::WasteInput>()),
                             .responses = {response(200, "The updated ingredients", ingredients),
                                           error_response(404), error_response(422)}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/inventory/movements",
      .access = stock_keepers,
      .handler = list_movements,
      .operation =
          Operation{
              .id = "listMovements",
              .tag = "inventory",
              .summary = "Stock movements, newest first.",
              .parameters = query_parameters<core::MovementQuery>(),
              .responses = {response(200, {}, json(array_of<core::MovementView>()))},
          },
  });
  table.add(Route{
      .method = Method::get,
      .path = "/settings/inventory",
      .access = staff(),
      .handler = get_settings,
      .operation =
          Operation{.id = "getInventorySettings",
                    .tag = "inventory",
                    .summary = "Inventory settings (any signed-in staff can read them: the "
                               "register needs the stock policy).",
                    .responses = {response(200, {}, json(ref<core::InventorySettings>()))}},
  });
  table.add(Route{
      .method = Method::patch,
      .path = "/settings/inventory",
      .access = staff(core::Permission::manage_settings),
      .handler = update_settings,
      .operation = Operation{.id = "updateInventorySettings",
                             .tag = "inventory",
                             .summary = "Changes how stock is deducted and enforced (owner).",
                             .request_body = body(ref<core::InventorySettingsPatch>()),
                             .responses = {response(200, {}, json(ref<core::InventorySettings>())),
                                           error_response(403)}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/ingredient-categories",
      .access = stock_keepers,
      .handler = list_categories,
      .operation = Operation{.id = "listIngredientCategories",
                             .tag = "inventory",
                             .responses = {response(200, {}, json(array_of<core::Category>()))}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/ingredient-categories",
      .access = stock_keepers,
      .handler = Categories::create,
      .operation = Operation{.id = "createIngredientCategory",
                             .tag = "inventory",
                             .request_body = body(ref<core::CategoryInput>()),
                             .responses = {response(201, {}, json(ref<core::Category>())),
                                           error_response(422)}},
  });
  table.add(Route{
      .method = Method::patch,
      .path = "/ingredient-categories/{id}",
      .access = stock_keepers,
      .handler = Categories::update,
      .operation = Operation{.id = "updateIngredientCategory",
                             .tag = "inventory",
                             .request_body = body(ref<core::CategoryPatch>()),
                             .responses = {response(200, {}, json(ref<core::Category>())),
                                           error_response(404)}},
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/ingredient-categories/{id}",
      .access = stock_keepers,
      .handler = Categories::archive,
      .operation = Operation{.id = "archiveIngredientCategory",
                             .tag = "inventory",
                             .summary = "Removes the category; its ingredients become "
                                        "uncategorized.",
                             .responses = {response(204), error_response(404)}},
  });
}

}  // namespace kelpo::hub::routes

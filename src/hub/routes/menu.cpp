#include "hub/routes/menu.hpp"
#include "hub/api_error/record_answer.hpp"

#include <string>

#include "core/json/write.hpp"
#include "core/menu/answers.hpp"
#include "core/menu/rules.hpp"
#include "hub/categories/handlers.hpp"
#include "hub/errors/menu.hpp"
#include "store/menu/menu.hpp"
#include "store/menu/menu_changes.hpp"

namespace kelpo::hub::routes {
namespace {

namespace menu = store::menu;

// One read transaction: a category created or archived between two reads cannot leave a
// product pointing at a category the same answer lacks.
Result get_menu(Context& ctx) {
  KELPO_TRY_ASSIGN(auto snapshot, ctx.store().begin_read());
  KELPO_TRY_ASSIGN(const auto menu, menu::load_menu(snapshot));
  return record_answer(200, menu);
}

// ---- categories

using Categories =
    categories::Handlers<&menu::create_category, &menu::update_category, &menu::archive_category>;

// ---- tax rates

Result create_tax_rate(Context& ctx, core::TaxRateNew body) {
  KELPO_TRY_ASSIGN(auto input, core::menu::validate_tax_rate_new(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto created,
                   menu::create_tax_rate(*tx, input, ctx.staff().staff.id, ctx.now_ms()));
  return record_answer(201, created);
}

Result update_tax_rate(Context& ctx, core::TaxRatePatch body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto patch, core::menu::validate_tax_rate_patch(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto updated, menu::update_tax_rate(*tx, id, patch, ctx.staff().staff.id));
  return record_answer(200, updated);
}

Result archive_tax_rate(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(menu::archive_tax_rate(*tx, id, ctx.staff().staff.id, ctx.now_ms()));
  return Response::empty(204);
}

// ---- products

Result create_product(Context& ctx, core::ProductInput body) {
  KELPO_TRY_ASSIGN(auto input, core::menu::validate_product_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto created,
                   menu::create_product(*tx, input, ctx.staff().staff.id, ctx.now_ms()));
  return record_answer(201, created);
}

Result update_product(Context& ctx, core::ProductPatch body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto patch, core::menu::validate_product_patch(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto updated,
                   menu::update_product(*tx, id, patch, ctx.staff().staff.id, ctx.now_ms()));
  return record_answer(200, updated);
}

Result archive_product(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(menu::archive_product(*tx, id, ctx.staff().staff.id, ctx.now_ms()));
  return Response::empty(204);
}

// The three maintenance routes of one catalogue table, all under one permission.
template <class Record, class Input, class Patch>
void add_catalogue(RouteTable& table, const Access& access, const std::string& path,
                   const std::string& noun, Result (*create)(Context&, Input),
                   Result (*update)(Context&, Patch), Result (*archive)(Context&),
                   std::vector<openapi::ResponseDoc> create_errors,
                   std::vector<openapi::ResponseDoc> update_errors, std::string archive_conflict) {
  using namespace openapi;
  std::vector<ResponseDoc> created{response(201, {}, json(ref<Record>()))};
  created.insert(created.end(), create_errors.begin(), create_errors.end());
  std::vector<ResponseDoc> updated{response(200, {}, json(ref<Record>()))};
  updated.insert(updated.end(), update_errors.begin(), update_errors.end());
  std::vector<ResponseDoc> archived{response(204), error_response(404)};
  if (!archive_conflict.empty()) archived.push_back(error_response(409, archive_conflict));
  table.add(Route{
      .method = Method::post,
      .path = path,
      .access = access,
      .handler = create,
      .operation = Operation{.id = "create" + noun,
                             .tag = "menu",
                             .request_body = body(ref<Input>()),
                             .responses = std::move(created)},
  });
  table.add(Route{
      .method = Method::patch,
      .path = path + "/{id}",
      .access = access,
      .handler = update,
      .operation = Operation{.id = "update" + noun,
                             .tag = "menu",
                             .request_body = body(ref<Patch>()),
                             .responses = std::move(updated)},
  });
  table.add(Route{
      .method = Method::delete_,
      .path = path + "/{id}",
      .access = access,
      .handler = archive,
      .operation =
          Operation{.id = "archive" + noun, .tag = "menu", .responses = std::move(archived)},
  });
}

}  // namespace

void add_menu(RouteTable& table) {
  using namespace openapi;
  // Registers and phones with any signed-in person; station screens and table tablets as they
  // are (they show the menu with nobody signed in).
  table.add(Route{
      .method = Method::get,
      .path = "/menu",
      .access = screen_or_staff().also(kKds, kTable),
      .handler = get_menu,
      .operation =
          Operation{
              .id = "getMenu",
              .tag = "menu",
              .summary = "The full menu for the register (any signed-in staff).",
              .responses = {response(200, {}, json(ref<core::Menu>()))},
          },
  });
  // No manager override is offered for menu maintenance.
  const Access managers = staff(core::Permission::manage_menu);
  add_catalogue<core::Category>(table, managers, "/categories", "Category", Categories::create,
                                Categories::update, Categories::archive, {error_response(422)},
                                {error_response(404)}, "`category_not_empty`");
  add_catalogue<core::Product>(
      table, managers, "/products", "Product", create_product, update_product, archive_product,
      {error_response(409, "`barcode_taken`"), error_response(422)},
      {error_response(404), error_response(409, "`barcode_taken`"), error_response(422)}, {});
  // Tax rates are the owner's: `manage_settings`, which managers do not hold.
  add_catalogue<core::TaxRate>(table, staff(core::Permission::manage_settings), "/tax-rates",
                               "TaxRate", create_tax_rate, update_tax_rate, archive_tax_rate,
                               {error_response(422)}, {error_response(404)},
                               "`default_tax_rate` or `tax_rate_in_use`");
}

}  // namespace kelpo::hub::routes

#include "hub/routes/product_page.hpp"

#include <string>

#include "core/json/write.hpp"
#include "core/menu/product_page_rules.hpp"
#include "hub/errors/menu.hpp"
#include "store/menu/product_page.hpp"

namespace kelpo::hub::routes {
namespace {

namespace recipe = store::recipe;

Response page_answer(std::uint16_t status, const core::ProductPage& page) {
  return Response::json(status, core::json::write(page));
}

// One pooled connection for the whole read: the product, its recipe and its prices are read
// one statement after another.
Result get_product_page(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto page, recipe::product_page(*db, id));
  return page_answer(200, page);
}

Result create_product_page(Context& ctx, core::ProductPageInput body) {
  KELPO_TRY_ASSIGN(auto input, core::menu::validate_product_page(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto page, recipe::create_product_page(*tx, std::move(input),
                                                          ctx.staff().staff.id, ctx.now_ms()));
  return page_answer(201, page);
}

Result save_product_page(Context& ctx, core::ProductPageInput body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto input, core::menu::validate_product_page(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto page,
                   recipe::save_product_page(*tx, id, input, ctx.staff().staff.id, ctx.now_ms()));
  return page_answer(200, page);
}

Result duplicate_product(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto page,
                   recipe::duplicate_product(*tx, id, ctx.staff().staff.id, ctx.now_ms()));
  return page_answer(201, page);
}

}  // namespace

void add_product_page(RouteTable& table) {
  using namespace openapi;
  // Registers and phones with a manager or owner signed in; no override is offered.
  const Access managers = staff(core::Permission::manage_menu);
  table.add(Route{
      .method = Method::get,
      .path = "/products/{id}/page",
      .access = managers,
      .handler = get_product_page,
      .operation =
          Operation{
              .id = "getProductPage",
              .tag = "menu",
              .summary = "The product with its recipe, costing per size and whether it uses stock.",
              .responses = {response(200, {}, json(ref<core::ProductPage>())), error_response(404)},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/products/page",
      .access = managers,
      .handler = create_product_page,
      .operation =
          Operation{
              .id = "createProductPage",
              .tag = "menu",
              .summary = "Creates a product from its page: fields, recipe and prices in one go.",
              .request_body = body(ref<core::ProductPageInput>()),
              .responses = {response(201, {}, json(ref<core::ProductPage>())), error_response(422)},
          },
  });
  table.add(Route{
      .method = Method::put,
      .path = "/products/{id}/page",
      .access = managers,
      .handler = save_product_page,
      .operation =
          Operation{
              .id = "saveProductPage",
              .tag = "menu",
              .summary = "Saves a product's page. Sizes, lines and groups sent with an `id` keep\n"
                         "it; missing ones are removed (archived when past orders point at them).",
              .request_body = body(ref<core::ProductPageInput>()),
              .responses = {response(200, {}, json(ref<core::ProductPage>())), error_response(404),
                            error_response(422)},
          },
  });
  // A copy of a product whose recipe has no live size could not be saved from its own page:
  // that source is refused with 422 instead of making such a copy.
  table.add(Route{
      .method = Method::post,
      .path = "/products/{id}/duplicate",
      .access = managers,
      .handler = duplicate_product,
      .operation =
          Operation{
              .id = "duplicateProduct",
              .tag = "menu",
              .summary = "Copies a product and its recipe (\"Latte (copia)\"), without its codes.",
              .responses = {response(201, {}, json(ref<core::ProductPage>())), error_response(404),
                            error_response(422)},
          },
  });
}

}  // namespace kelpo::hub::routes

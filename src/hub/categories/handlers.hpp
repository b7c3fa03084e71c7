#pragma once

#include <string>
#include <utility>

#include "core/json/write.hpp"
#include "core/menu/records.hpp"
#include "core/menu/rules.hpp"
#include "hub/api/context.hpp"

// The create, update and archive handlers of one category list (the menu's, the stock's): the
// same checks, writes and answers whichever list, through that list's own store operations, so
// each list's refusals convert as its domain's. The route file that adds the routes includes
// its domain's error conversions.
namespace kelpo::hub::categories {

template <auto Create, auto Update, auto Archive>
struct Handlers {
  static Result create(Context& ctx, core::CategoryInput body) {
    KELPO_TRY_ASSIGN(auto input, core::menu::validate_category_input(std::move(body)));
    KELPO_TRY_ASSIGN(auto* tx, ctx.write());
    KELPO_TRY_ASSIGN(auto created, Create(*tx, input, ctx.staff().staff.id, ctx.now_ms()));
    return Response::json(201, core::json::write(created));
  }

  static Result update(Context& ctx, core::CategoryPatch body) {
    const std::string id(ctx.path_param("id"));
    KELPO_TRY_ASSIGN(auto patch, core::menu::validate_category_patch(std::move(body)));
    KELPO_TRY_ASSIGN(auto* tx, ctx.write());
    KELPO_TRY_ASSIGN(auto updated, Update(*tx, id, patch, ctx.staff().staff.id));
    return Response::json(200, core::json::write(updated));
  }

  static Result archive(Context& ctx) {
    const std::string id(ctx.path_param("id"));
    KELPO_TRY_ASSIGN(auto* tx, ctx.write());
    KELPO_TRY(Archive(*tx, id, ctx.staff().staff.id, ctx.now_ms()));
    return Response::empty(204);
  }
};

}  // namespace kelpo::hub::categories

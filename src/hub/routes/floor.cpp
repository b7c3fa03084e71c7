#include "hub/routes/floor.hpp"

#include <string>

#include "core/floor/rules.hpp"
#include "core/json/write.hpp"
#include "hub/errors/floor.hpp"
#include "store/floor/floor.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;

Result get_floor(Context& ctx) {
  // The areas and the tables are two statements: one snapshot, so that a table never stands
  // in an area the answer does not list.
  KELPO_TRY_ASSIGN(auto snapshot, ctx.store().begin_read());
  KELPO_TRY_ASSIGN(auto floor, store::floor::plan(snapshot));
  return Response::json(200, core::json::write(floor));
}

Result create_area(Context& ctx, core::AreaInput body) {
  KELPO_TRY_ASSIGN(auto input, core::floor::validate_area_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto area, store::floor::create_area(*tx, ctx.staff().staff.id, input));
  return Response::json(201, core::json::write(area));
}

Result update_area(Context& ctx, core::AreaInput body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto input, core::floor::validate_area_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto area, store::floor::update_area(*tx, ctx.staff().staff.id, id, input));
  return Response::json(200, core::json::write(area));
}

Result archive_area(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::floor::archive_area(*tx, ctx.staff().staff.id, id, ctx.now_ms()));
  return Response::empty(204);
}

Result create_table(Context& ctx, core::TableInput body) {
  KELPO_TRY_ASSIGN(auto input, core::floor::validate_table_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto table, store::floor::create_table(*tx, ctx.staff().staff.id, input));
  return Response::json(201, core::json::write(table));
}

Result update_table(Context& ctx, core::TableInput body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto input, core::floor::validate_table_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto table, store::floor::update_table(*tx, ctx.staff().staff.id, id, input));
  return Response::json(200, core::json::write(table));
}

Result archive_table(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::floor::archive_table(*tx, ctx.staff().staff.id, id, ctx.now_ms()));
  return Response::empty(204);
}

Result join_table(Context& ctx, core::JoinInput body) {
  const std::string host(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto table, store::floor::join_tables(*tx, host, body.table_id,
                                                         ctx.staff().staff.id, ctx.now_ms()));
  return Response::json(200, core::json::write(table));
}

Result split_table(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::floor::split_table(*tx, id, ctx.staff().staff.id));
  return Response::empty(204);
}

}  // namespace

void add_floor(RouteTable& table) {
  const Access managers = staff(core::Permission::manage_menu);  // no override offered
  const Access waiters = staff(core::Permission::take_orders);   // no override offered
  using namespace openapi;
  Json text = Json::document_object();
  text["type"] = "string";
  table.add(Route{
      .method = Method::get,
      .path = "/floor",
      .access = staff(),
      .handler = get_floor,
      .operation =
          Operation{
              .id = "getFloor",
              .tag = "floor",
              .summary = "Areas and tables, with each table's open order.",
              .responses = {response(200, {}, json(ref<core::Floor>()))},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/areas",
      .access = managers,
      .handler = create_area,
      .operation =
          Operation{
              .id = "createArea",
              .tag = "floor",
              .request_body = body(ref<core::AreaInput>()),
              .responses = {response(201, {}, json(ref<core::Area>()))},
          },
  });
  table.add(Route{
      .method = Method::patch,
      .path = "/areas/{id}",
      .access = managers,
      .handler = update_area,
      .operation =
          Operation{
              .id = "updateArea",
              .tag = "floor",
              .request_body = body(ref<core::AreaInput>()),
              .responses = {response(200, {}, json(ref<core::Area>())), error_response(404)},
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/areas/{id}",
      .access = managers,
      .handler = archive_area,
      .operation =
          Operation{
              .id = "archiveArea",
              .tag = "floor",
              .responses = {response(204), error_response(404),
                            error_response(409, "`area_not_empty`")},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/tables",
      .access = managers,
      .handler = create_table,
      .operation =
          Operation{
              .id = "createTable",
              .tag = "floor",
              .request_body = body(ref<core::TableInput>()),
              .responses = {response(201, {}, json(ref<core::Table>())), error_response(404)},
          },
  });
  table.add(Route{
      .method = Method::patch,
      .path = "/tables/{id}",
      .access = managers,
      .handler = update_table,
      .operation =
          Operation{
              .id = "updateTable",
              .tag = "floor",
              .request_body = body(ref<core::TableInput>()),
              .responses = {response(200, {}, json(ref<core::Table>())), error_response(404)},
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/tables/{id}",
      .access = managers,
      .handler = archive_table,
      .operation =
          Operation{
              .id = "archiveTable",
              .tag = "floor",
              .responses = {response(204), error_response(404),
                            error_response(409, "`table_in_use`")},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/tables/{id}/join",
      .access = waiters,
      .handler = join_table,
      .operation =
          Operation{
              .id = "joinTable",
              .tag = "floor",
              .summary =
                  "Joins tables: `tableId` is pushed against this one to seat one party. It\n"
                  "shows as taken and takes no order of its own; its open order, if any,\n"
                  "merges into this table's (or moves here when this one is free).",
              .parameters = {ParameterDoc{
                  .name = "id",
                  .in = ParamIn::path,
                  .description = "The table that hosts the party and its order",
                  .required = true,
                  .schema = text}},
              .request_body = body(ref<core::JoinInput>()),
              .responses = {response(200, "The host table", json(ref<core::Table>())),
                            error_response(404),
                            error_response(409,
                                           "`table_already_joined`, or `order_has_payments` / "
                                           "`order_has_discount` (about the joining table's "
                                           "order)"),
                            error_response(422, "`tableId: same_table`")},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/tables/{id}/split",
      .access = waiters,
      .handler = split_table,
      .operation =
          Operation{
              .id = "splitTable",
              .tag = "floor",
              .summary = "Splits joined tables: a joined table leaves its host; a host lets go of\n"
                         "every table joined to it. The order stays on the host.",
              .responses = {response(204), error_response(404),
                            error_response(409, "`table_not_joined`")},
          },
  });
}

}  // namespace kelpo::hub::routes

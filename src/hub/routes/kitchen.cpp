#include "hub/routes/kitchen.hpp"

#include <string>

#include "core/json/write.hpp"
#include "core/kitchen/input.hpp"
#include "core/kitchen/item_status_rules.hpp"
#include "core/kitchen/queries.hpp"
#include "hub/api/current_device.hpp"
#include "hub/errors/kitchen.hpp"
#include "store/kitchen/kitchen.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;

// Who may use the kitchen routes: a station screen as it is (its session header is never
// read), anyone else signed in with `use_kitchen`, which no manager's approval stands in for.
// Runs before the query or body is read, so a refused caller learns nothing else.
std::expected<store::kitchen::Caller, ApiError> require_kitchen_access(Context& ctx) {
  const CurrentDevice* device = ctx.device();
  if (device != nullptr && device->kind == core::to_text(kKds)) {
    return store::kitchen::Caller{std::nullopt, device->id};
  }
  const auto& who = ctx.staff();  // the frame resolved it: this caller is not a screen
  KELPO_TRY(staff_auth::require_permission(who, core::Permission::use_kitchen));
  return store::kitchen::Caller{who.staff.id, ctx.device_id()};
}

Result kitchen_board(Context& ctx) {
  KELPO_TRY(require_kitchen_access(ctx));
  auto query = read_query<core::KitchenQuery>(ctx.request());
  if (!query) return std::move(query.error());
  std::optional<std::string_view> station;
  if (query->station_id) station = *query->station_id;
  const std::int64_t now = ctx.now_ms();
  // Tickets and their items come from several statements: one snapshot, so a ticket never
  // mixes items from before and after another device's change.
  KELPO_TRY_ASSIGN(auto snapshot, ctx.store().begin_read());
  KELPO_TRY_ASSIGN(auto board, store::kitchen::load_board(snapshot, station, now));
  return Response::json(200, core::json::write(board));
}

Result set_item_status(Context& ctx) {
  KELPO_TRY_ASSIGN(const auto caller, require_kitchen_access(ctx));
  KELPO_TRY_ASSIGN(auto body, read_json_body<core::ItemStatusInput>(ctx.request()));
  KELPO_TRY_ASSIGN(auto input, core::kitchen::validate_item_status_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(
      store::kitchen::set_item_status(*tx, input.item_ids, input.status, caller, ctx.now_ms()));
  return Response::empty(204);
}

}  // namespace

void add_kitchen(RouteTable& table) {
  // Station screens reach both routes without a session; the guard in each handler decides the
  // rest, since the permission applies only to callers that are not screens.
  const Access kitchen = screen_or_staff().also(kKds);
  using namespace openapi;
  table.add(Route{
      .method = Method::get,
      .path = "/kitchen",
      .access = kitchen,
      .handler = kitchen_board,
      .operation =
          Operation{
              .id = "kitchenBoard",
              .tag = "kitchen",
              .parameters = query_parameters<core::KitchenQuery>(QueryNulls::published),
              .responses = {response(200, {}, json(ref<core::KitchenBoard>())),
                            error_response(403)},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/kitchen/items",
      .access = kitchen,
      .handler = set_item_status,
      .operation =
          Operation{
              .id = "setKitchenItemStatus",
              .tag = "kitchen",
              .request_body = body(ref<core::ItemStatusInput>()),
              .responses = {response(204), error_response(403), error_response(422)},
          },
  });
}

}  // namespace kelpo::hub::routes

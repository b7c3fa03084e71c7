#include "hub/routes/online_orders.hpp"

#include <string>

#include "core/json/write.hpp"
#include "core/online/records.hpp"
#include "core/online/rules.hpp"
#include "hub/errors/online.hpp"
#include "store/online/online_order_accept.hpp"
#include "store/online/online_orders.hpp"
#include "store/online/plugins.hpp"

namespace kelpo::hub::routes {
namespace {

namespace online_orders = store::online_orders;

// Listed whether or not the plugin is on: `enabled` only tells the registers whether to show
// the screen.
Result list_online_orders(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto row, store::plugins::get_row(*db, online_orders::kPluginId));
  const std::int64_t cutoff = ctx.now_ms() - online_orders::kListWindowMs;
  KELPO_TRY_ASSIGN(auto orders, online_orders::list(*db, cutoff));
  const core::OnlineOrders answer{.enabled = row && row->enabled, .orders = std::move(orders)};
  return Response::json(200, core::json::write(answer));
}

// One transaction from the status check to the send: of an accept and a reject (or two
// accepts) racing for one pre-order exactly one takes effect, and a failed accept leaves no
// order and no ticket number behind.
Result accept_online_order(Context& ctx, core::AcceptOnlineOrder body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto order, online_orders::accept(*tx, id, ctx.staff().staff.id, body.ready_at,
                                                     body.force, ctx.now_ms()));
  return Response::json(200, core::json::write(order));
}

Result reject_online_order(Context& ctx, core::RejectOnlineOrder body) {
  const std::string id(ctx.path_param("id"));
  // Checked before the database is touched, also for an id that does not exist.
  KELPO_TRY_ASSIGN(auto input, core::online::validate_reject(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(
      auto order, online_orders::reject(*tx, id, input.reason, ctx.staff().staff.id, ctx.now_ms()));
  return Response::json(200, core::json::write(order));
}

}  // namespace

void add_online_orders(RouteTable& table) {
  const Access cashiers = staff(core::Permission::take_orders);  // no override offered
  using namespace openapi;
  table.add(Route{
      .method = Method::get,
      .path = "/online-orders",
      .access = cashiers,
      .handler = list_online_orders,
      .operation =
          Operation{
              .id = "listOnlineOrders",
              .tag = "online_orders",
              .summary = "Kelpo Online pre-orders: pending ones first, then the last day's.",
              .responses = {response(200, {}, json(ref<core::OnlineOrders>()))},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/online-orders/{id}/accept",
      .access = cashiers,
      .handler = accept_online_order,
      .operation =
          Operation{
              .id = "acceptOnlineOrder",
              .tag = "online_orders",
              .summary = "Accepts a pre-order: it becomes a takeout order on the register, "
                         "and the\nguest is told when it'll be ready.",
              .request_body = body(ref<core::AcceptOnlineOrder>()),
              .responses = {response(200, {}, json(ref<core::OnlineOrder>())),
                            error_response(409,
                                           "`online_order_answered`, or "
                                           "`online_order_price_changed` (accept again with "
                                           "`force`)"),
                            error_response(422,
                                           "A dish can't be ordered anymore, or "
                                           "`online_order_impossible` (a negative total or "
                                           "quantity; `force` does not help)")},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/online-orders/{id}/reject",
      .access = cashiers,
      .handler = reject_online_order,
      .operation =
          Operation{
              .id = "rejectOnlineOrder",
              .tag = "online_orders",
              .summary = "Rejects a pre-order; the guest sees the reason.",
              .request_body = body(ref<core::RejectOnlineOrder>()),
              .responses = {response(200, {}, json(ref<core::OnlineOrder>())), error_response(409),
                            error_response(422)},
          },
  });
}

}  // namespace kelpo::hub::routes

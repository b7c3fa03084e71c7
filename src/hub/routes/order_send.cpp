#include "hub/routes/order_send.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/json/write.hpp"
#include "core/orders/send_results.hpp"
#include "devices/bluetooth/printers.hpp"
#include "devices/jobs.hpp"
#include "hub/api/free_after_commit.hpp"
#include "hub/errors/orders.hpp"
#include "hub/log.hpp"
#include "hub/orders/stock_gate.hpp"
#include "hub/outbox.hpp"
#include "hub/printing/kitchen.hpp"
#include "hub/routes/action_records.hpp"
#include "store/deflate.hpp"
#include "store/orders/order_read.hpp"
#include "store/orders/order_send.hpp"
#include "store/settings_readers.hpp"

namespace kelpo::hub::routes {
namespace {

using OrderSendResult = core::SendResult<core::Order>;

// The stock gate, the send, the token and audit row it may spend and the ticket jobs are one
// transaction; printing waits for the commit, so a printer that fails never undoes a send, and
// a retry after a stop between the two answers the send and prints what is still owed. The
// recipes the lines consume by are the menu's: they are read before the write begins, and the
// gate and the deduction inside it both use them.
Result send_order(Context& ctx, SendInput body) {
  const std::string order_id(ctx.path_param("id"));
  const std::int64_t now = ctx.now_ms();
  store::orders::SendOutcome sent;
  printing::KitchenJobs tickets;
  store::stock::RecipeBook recipes;
  // What the send will leave, with its event and answer rendered (and the answer compressed as
  // its stored copy is), worked out here so that the writer's hold only checks it.
  std::optional<store::orders::SendForecast> forecast;
  std::string forecast_answer;
  {
    KELPO_TRY_ASSIGN(auto* db, ctx.db());
    KELPO_TRY(recipes.read_for_order(*db, order_id));
    KELPO_TRY_ASSIGN(forecast, store::orders::forecast_send(*db, order_id, now));
    ctx.release_db();
  }
  if (forecast) {
    forecast_answer = core::json::write(OrderSendResult{.order = forecast->order,
                                                        .sent_item_ids = forecast->item_ids,
                                                        .eighty_sixed = {},
                                                        .print_errors = {}});
    store::deflate::prepare(forecast_answer);
  }
  {
    KELPO_TRY_ASSIGN(auto* tx, ctx.write());
    KELPO_TRY_ASSIGN(const auto settings, store::inventory::settings(*tx));
    // Stock taken only when paid is looked at by the payment, not here.
    if (settings.deduct_on == core::DeductOn::Sent) {
      KELPO_TRY_ASSIGN(const auto unsent, store::orders::unsent_item_ids(*tx, order_id));
      KELPO_TRY(hub::orders::enforce_stock_policy(*tx,
                                                  {.who = ctx.staff(),
                                                   .request = ctx.request(),
                                                   .order_id = order_id,
                                                   .item_ids = unsent,
                                                   .confirm_low_stock = body.confirm_low_stock,
                                                   .recipes = &recipes,
                                                   .settings = &settings},
                                                  now));
    }
    KELPO_TRY_ASSIGN(
        sent, store::orders::send_to_kitchen(*tx, order_id, ctx.staff().staff.id, now, &recipes,
                                             &settings, forecast ? &*forecast : nullptr));
    KELPO_TRY_ASSIGN(tickets, printing::kitchen_jobs(*tx, sent.order, sent.sent_item_ids, now));
  }
  if (!tickets.unprinted_item_ids.empty()) {
    // No printer takes these lines (several printers, none marked for receipts): the kitchen
    // sees them on its screens only, so say so where the owner looks.
    logger()->warn("kitchen lines without a printer on order {}: {}", sent.order.number,
                   tickets.unprinted_item_ids.size());
  }
  // Printing must not hold the writer: the tickets are owed, kept with the send and run once it
  // stands; the frame fills `printErrors`.
  for (auto& job : tickets.jobs) ctx.owe({.kind = outbox::Kind::ticket, .job = std::move(job)});
  if (sent.as_forecast && sent.eighty_sixed.empty()) {
    free_after_commit(ctx, std::make_pair(std::move(forecast), std::move(sent)));
    return Response::json(200, std::move(forecast_answer));
  }
  const OrderSendResult result{.order = std::move(sent.order),
                               .sent_item_ids = std::move(sent.sent_item_ids),
                               .eighty_sixed = std::move(sent.eighty_sixed),
                               .print_errors = {}};
  return Response::json(200, core::json::write(result));
}

}  // namespace

void add_order_send(RouteTable& table) {
  using namespace openapi;
  table.add(Route{
      .method = Method::post,
      .path = "/orders/{id}/send",
      .access = staff(core::Permission::take_orders),
      .commit = Commit::before_answer,
      .handler = send_order,
      .operation =
          Operation{
              .id = "sendOrder",
              .tag = "orders",
              .summary = "Sends unsent items to the kitchen. Deducts stock now if the owner chose\n"
                         "\"sent to kitchen\", applying the stock policy: `warn` \u2192 409\n"
                         "`insufficient_stock` until `confirmLowStock`; `block` \u2192 403 "
                         "(overridable\nwith a manager's `sell_out_of_stock` approval).",
              .parameters = {override_token("Manager approval for `sell_out_of_stock`")},
              .request_body = body(ref<SendInput>()),
              .responses = {response(200, {}, json(ref<OrderSendResult>())),
                            error_response(404),
                            error_response(403,
                                           "`forbidden` (blocked by stock; `details.shortages`, "
                                           "`details.overridable`)"),
                            error_response(409,
                                           "`insufficient_stock` (`details.shortages`), "
                                           "`nothing_to_send` or `order_not_open`")}},
  });
}

}  // namespace kelpo::hub::routes

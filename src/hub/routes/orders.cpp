#include "hub/routes/orders.hpp"
#include "hub/api_error/record_answer.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/json/write.hpp"
#include "core/orders/order_records.hpp"
#include "core/orders/queries.hpp"
#include "core/orders/records.hpp"
#include "core/orders/rules.hpp"
#include "core/orders/summary_records.hpp"
#include "hub/errors/orders.hpp"
#include "store/orders/cart.hpp"
#include "store/orders/orders.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 200;

std::optional<std::string_view> staff_id(Context& ctx) { return ctx.staff().staff.id; }

Result quote_order(Context& ctx, core::QuoteInput body) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(const auto quote, store::cart::price_lines(*db, body.lines));
  return record_answer(200, quote);
}

Result list_orders(Context& ctx, Query<core::OrderListQuery> query) {
  const std::int64_t limit =
      std::clamp(query->limit.value_or(kDefaultLimit), std::int64_t{1}, kMaxLimit);
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(const auto orders, store::orders::list_orders(*db, query->status, limit));
  return record_answer(200, orders);
}

// One read transaction: an order is read with several statements, and a commit between them
// must not give lines of one state and totals of another.
Result get_order(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto snapshot, ctx.store().begin_read());
  KELPO_TRY_ASSIGN(const auto order, store::orders::load_order(snapshot, id));
  if (!order) return error::no_such("order");
  return record_answer(200, *order);
}

// An order keeps no key of its own: the idempotency layer stores its answer with it. Orders of
// earlier versions kept their key on their row and had their answer stored after the commit, so
// a retry that takes over such a claim answers the order its key names, as it now stands.
Result create_order(Context& ctx, core::OrderInput body) {
  KELPO_TRY_ASSIGN(const auto input, core::orders::validate_order_input(std::move(body)));
  // The menu is read before the write begins, so the writer's hold carries only what can change
  // under it: the table, the ticket number and the order's own rows. The reads go on on the
  // connection the frame read the key and the session on, and a line the menu cannot price is
  // refused here, before any write.
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  if (const auto earlier = ctx.taken_over_key()) {
    KELPO_TRY_ASSIGN(const auto replayed,
                     store::orders::order_of_key(*db, {earlier->caller, earlier->key}));
    if (replayed) return record_answer(201, *replayed);
  }
  const auto priced = store::orders::price_order_input(*db, input);
  ctx.release_db();
  if (!priced)
    return std::unexpected(error::map_orders_error(store::orders::OrderError(priced.error())));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(const auto order,
                   store::orders::create_priced_order(*tx, input, *priced, staff_id(ctx),
                                                      std::nullopt, ctx.now_ms()));
  return record_answer(201, order);
}

Result update_order(Context& ctx, core::OrderInput body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(const auto input, core::orders::validate_order_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(const auto order,
                   store::orders::update_order(*tx, id, input, staff_id(ctx), ctx.now_ms()));
  return record_answer(200, order);
}

Result merge_order(Context& ctx, core::MergeInput body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(const auto order, store::orders::merge_orders(*tx, id, body.from_order_id,
                                                                 staff_id(ctx), ctx.now_ms()));
  return record_answer(200, order);
}

}  // namespace

void add_orders(RouteTable& table) {
  using namespace openapi;
  const Access takers = staff(core::Permission::take_orders);
  table.add(Route{
      .method = Method::post,
      .path = "/orders/quote",
      .access = takers,
      .idempotency = Idempotency::exempt_changes_nothing,
      .handler = quote_order,
      .operation =
          Operation{
              .id = "quoteOrder",
              .tag = "orders",
              .summary = "Prices a cart without saving anything (the register's live total).",
              .request_body = body(ref<core::QuoteInput>()),
              .responses = {response(200, {}, json(ref<core::Quote>())),
                            error_response(422,
                                           "`validation_failed` with `lines.N.field` codes: "
                                           "unknown, unavailable, too_few, too_many, "
                                           "not_removable, \u2026")},
          },
  });
  Json text = Json::document_object();
  text["type"] = "string";
  table.add(Route{
      .method = Method::get,
      .path = "/orders",
      .access = staff(),
      .handler = list_orders,
      .operation =
          Operation{
              .id = "listOrders",
              .tag = "orders",
              .summary = "Orders newest first (e.g. `?status=open` for held orders and tabs).",
              .parameters = query_parameters<core::OrderListQuery>(),
              .responses = {response(200, {}, json(array_of<core::OrderSummary>()))},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/orders",
      .access = takers,
      .handler = create_order,
      .operation =
          Operation{
              .id = "createOrder",
              .tag = "orders",
              .summary = "Saves a new open order (also how an order is \"held\").",
              .parameters = {idempotency_key("Unique per order; retries return the same order")},
              .request_body = body(ref<core::OrderInput>()),
              .responses = {response(201, {}, json(ref<core::Order>())),
                            error_response(409, "`table_occupied`"), error_response(422)},
          },
  });
  table.add(Route{
      .method = Method::get,
      .path = "/orders/{id}",
      .access = staff(),
      .handler = get_order,
      .operation =
          Operation{
              .id = "getOrder",
              .tag = "orders",
              .responses = {response(200, {}, json(ref<core::Order>())), error_response(404)},
          },
  });
  table.add(Route{
      .method = Method::put,
      .path = "/orders/{id}",
      .access = takers,
      .handler = update_order,
      .operation =
          Operation{
              .id = "updateOrder",
              .tag = "orders",
              .summary = "Replaces an open order's details and unsent lines. List sent lines by\n"
                         "`itemId` to keep them; they can't be changed (void them instead).",
              .request_body = body(ref<core::OrderInput>()),
              .responses = {response(200, {}, json(ref<core::Order>())), error_response(404),
                            error_response(409,
                                           "`order_not_open`, `table_occupied`, "
                                           "`sent_item_missing` (sent or paid lines) or "
                                           "`below_paid`"),
                            error_response(422)},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/orders/{id}/merge",
      .access = takers,
      .handler = merge_order,
      .operation =
          Operation{
              .id = "mergeOrder",
              .tag = "orders",
              .summary =
                  "Merges tables: every line of `fromOrderId` (sent or not, with its kitchen\n"
                  "state) moves into this order, and `fromOrderId` closes as `merged`,\n"
                  "freeing its table.",
              .parameters = {ParameterDoc{.name = "id",
                                          .in = ParamIn::path,
                                          .description = "The order that keeps the lines",
                                          .required = true,
                                          .schema = text}},
              .request_body = body(ref<core::MergeInput>()),
              .responses = {response(200, "This order, with the moved lines",
                                     json(ref<core::Order>())),
                            error_response(404),
                            error_response(409,
                                           "`order_not_open`, `order_has_payments` or "
                                           "`order_has_discount` (about `fromOrderId`)"),
                            error_response(422, "`fromOrderId: same_order`")},
          },
  });
}

}  // namespace kelpo::hub::routes

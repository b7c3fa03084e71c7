#include "hub/routes/order_adjustments.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/json/write.hpp"
#include "core/orders/discount_input.hpp"
#include "core/orders/rules.hpp"
#include "core/payments/records.hpp"
#include "hub/errors/orders.hpp"
#include "hub/errors/payments.hpp"
#include "store/orders/order_read.hpp"
#include "store/payments/adjustments.hpp"
#include "store/settings_readers.hpp"

namespace kelpo::hub::routes {
namespace {

using store::adjustments::Actor;

// Whether the kitchen made what is voided: the body says so, or the stock setting decides. Under
// "ask" a void that takes back a line the kitchen received must say it; lines it never received
// count as not made.
std::expected<bool, ApiError> resolve_was_made(store::db::Connection& connection,
                                               std::optional<bool> given, bool must_ask) {
  if (given) return *given;
  KELPO_TRY_ASSIGN(const auto settings, store::inventory::settings(connection));
  switch (settings.void_made_default) {
    case core::VoidMadeDefault::Waste:
      return true;
    case core::VoidMadeDefault::Return:
      return false;
    case core::VoidMadeDefault::Ask:
      break;
  }
  if (must_ask) return std::unexpected(error::field_error("wasMade", "required"));
  return false;
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return *text;
}

Result discount_order(Context& ctx, core::DiscountInput body) {
  const std::string order_id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto input, core::discount::validate_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(const auto approver, ctx.approve(*tx));
  std::optional<core::Discount> discount;
  if (input.value > 0) discount = core::Discount{input.kind, input.value, input.reason};
  KELPO_TRY_ASSIGN(
      auto order,
      store::adjustments::set_discount(
          *tx, order_id, view(input.item_id), discount,
          Actor{.staff_id = ctx.staff().staff.id, .approved_by = view(approver)}, ctx.now_ms()));
  return Response::json(200, core::json::write(order));
}

Result void_item(Context& ctx, core::VoidInput body) {
  const std::string order_id(ctx.path_param("id"));
  const std::string item_id(ctx.path_param("itemId"));
  KELPO_TRY_ASSIGN(auto input, core::orders::validate_void_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(const auto order, store::adjustments::load_open_order(*tx, order_id));
  KELPO_TRY_ASSIGN(const auto item, store::adjustments::live_item(order, item_id));
  KELPO_TRY_ASSIGN(const bool was_made,
                   resolve_was_made(*tx, input.was_made, item.sent_at.has_value()));
  KELPO_TRY_ASSIGN(const auto approver, ctx.approve(*tx));
  KELPO_TRY_ASSIGN(
      auto changed,
      store::adjustments::void_order_item(
          *tx, order_id, item_id, input.reason, was_made,
          Actor{.staff_id = ctx.staff().staff.id, .approved_by = view(approver)}, ctx.now_ms()));
  return Response::json(200, core::json::write(changed));
}

// The order's status is looked at by the store step, after the made flag and the approval, so a
// closed order meets those checks first.
Result void_order(Context& ctx, core::VoidInput body) {
  const std::string order_id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto input, core::orders::validate_void_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(const auto order, store::orders::load_order(*tx, order_id));
  if (!order) return std::unexpected(error::no_such("order"));
  const bool any_sent = std::ranges::any_of(order->items, [](const core::OrderItem& item) {
    return !item.voided_at && item.sent_at.has_value();
  });
  KELPO_TRY_ASSIGN(const bool was_made, resolve_was_made(*tx, input.was_made, any_sent));
  KELPO_TRY_ASSIGN(const auto approver, ctx.approve(*tx));
  KELPO_TRY_ASSIGN(
      auto voided,
      store::adjustments::void_order(
          *tx, order_id, input.reason, was_made,
          Actor{.staff_id = ctx.staff().staff.id, .approved_by = view(approver)}, ctx.now_ms()));
  return Response::json(200, core::json::write(voided));
}

}  // namespace

void add_order_adjustments(RouteTable& table) {
  using namespace openapi;
  table.add(Route{
      .method = Method::post,
      .path = "/orders/{id}/discounts",
      .access = staff(core::Permission::apply_discounts).overridable(),
      .handler = discount_order,
      .operation =
          Operation{
              .id = "discountOrder",
              .tag = "orders",
              .summary = "Sets (or with `value: 0`, removes) a discount on the order or one item.\n"
                         "Amounts are recomputed whenever the order changes.",
              .parameters = {override_token("Manager approval for `apply_discounts`")},
              .request_body = body(ref<core::DiscountInput>()),
              .responses = {response(200, {}, json(ref<core::Order>())),
                            error_response(403, "`forbidden` (overridable)"),
                            error_response(409, "`order_not_open` or `below_paid`"),
                            error_response(422, {})},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/orders/{id}/items/{itemId}/void",
      .access = staff(core::Permission::void_items).overridable(),
      .handler = void_item,
      .operation =
          Operation{
              .id = "voidItem",
              .tag = "orders",
              .summary = "Voids one item (sent items too). Not made \u2192 its stock comes back; "
                         "made \u2192\nit counts as waste. Paid items must be refunded instead.",
              .parameters = {override_token("Manager approval for `void_items`")},
              .request_body = body(ref<core::VoidInput>()),
              .responses = {response(200, {}, json(ref<core::Order>())),
                            error_response(403, "`forbidden` (overridable)"),
                            error_response(409,
                                           "`order_not_open`, `item_already_paid` or `below_paid`"),
                            error_response(422,
                                           "`reason` required; `wasMade` required when the owner "
                                           "chose \"ask\"")},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/orders/{id}/void",
      .access = staff(core::Permission::void_items).overridable(),
      .handler = void_order,
      .operation =
          Operation{
              .id = "voidOrder",
              .tag = "orders",
              .summary = "Voids a whole open order without payments (refund those first).",
              .parameters = {override_token("Manager approval for `void_items`")},
              .request_body = body(ref<core::VoidInput>()),
              .responses = {response(200, {}, json(ref<core::Order>())),
                            error_response(403, "`forbidden` (overridable)"),
                            error_response(409, "`order_not_open` or `order_has_payments`"),
                            error_response(422, {})},
          },
  });
}

}  // namespace kelpo::hub::routes

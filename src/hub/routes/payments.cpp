#include "hub/routes/payments.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/fault.hpp"
#include "core/json/write.hpp"
#include "core/payments/results.hpp"
#include "core/payments/rules.hpp"
#include "devices/bluetooth/printers.hpp"
#include "devices/escpos.hpp"
#include "devices/jobs.hpp"
#include "hub/api/free_after_commit.hpp"
#include "hub/errors/orders.hpp"
#include "hub/errors/payments.hpp"
#include "hub/errors/shifts.hpp"
#include "hub/log.hpp"
#include "hub/orders/stock_gate.hpp"
#include "hub/outbox.hpp"
#include "hub/printing/kitchen.hpp"
#include "hub/receipt_printing.hpp"
#include "store/deflate.hpp"
#include "store/devices/printers.hpp"
#include "store/inventory/stock.hpp"
#include "store/orders/order_read.hpp"
#include "store/orders/order_send.hpp"
#include "store/payments/payments.hpp"
#include "store/payments/refunds.hpp"
#include "store/settings_readers.hpp"

namespace kelpo::hub::routes {
namespace {

// What settling an order does to the kitchen and the stock, inside the payment's transaction so
// that a refusal drops the payment with it: the stock check under the stock policy (a manager's
// `sell_out_of_stock` token from `x-override-token` spent on `tx`), the unsent lines sent to
// their work areas, and the stock still owed deducted. Lines deducted when they were sent keep
// their mark and are not deducted again.
struct SettlementEffects {
  std::vector<std::string> sent_item_ids;
  std::vector<std::string> eighty_sixed;
};

std::expected<SettlementEffects, ApiError> settlement_effects(
    Context& ctx, store::db::WriteTransaction& tx, std::string_view order_id,
    const core::PaymentInput& input, store::stock::RecipeBook& recipes, std::int64_t now) {
  // The live lines stay the same through the send below, which only marks them.
  KELPO_TRY_ASSIGN(const auto live, store::payments::live_item_ids(tx, order_id));
  // Read once: the gate and the deduction below both follow them.
  KELPO_TRY_ASSIGN(const auto settings, store::inventory::settings(tx));
  KELPO_TRY(hub::orders::enforce_stock_policy(tx,
                                              {.who = ctx.staff(),
                                               .request = ctx.request(),
                                               .order_id = order_id,
                                               .item_ids = live,
                                               .confirm_low_stock = input.confirm_low_stock,
                                               .recipes = &recipes,
                                               .settings = &settings},
                                              now));
  SettlementEffects effects;
  KELPO_TRY_ASSIGN(effects.sent_item_ids, store::orders::unsent_item_ids(tx, order_id));
  // A closed work area never stops a paid order: its lines go to the fallback station.
  KELPO_TRY(store::orders::mark_sent(tx, effects.sent_item_ids, now));
  KELPO_TRY_ASSIGN(
      effects.eighty_sixed,
      store::stock::deduct_item(tx, live, settings, ctx.staff().staff.id, now, &recipes));
  return effects;
}

// The jobs a payment owes after its commit, built on its transaction in printing order: the
// kitchen tickets of the lines it sent, the receipt of the order it closed (with, when it
// carries the drawer pulse, the same receipt without it for a run nobody asked for), and for
// cash the drawer pulse unless the receipt already carries it.
store::StoreResult<std::vector<outbox::Owed>> payment_jobs(
    store::db::WriteTransaction& tx, const core::Order& order,
    std::span<const std::string> sent_item_ids, bool closed, core::Method method,
    std::int64_t now) {
  std::vector<outbox::Owed> jobs;
  if (!sent_item_ids.empty()) {
    KELPO_TRY_ASSIGN(auto tickets, printing::kitchen_jobs(tx, order, sent_item_ids, now));
    if (!tickets.unprinted_item_ids.empty()) {
      logger()->warn("kitchen lines without a printer on order {}: {}", order.number,
                     tickets.unprinted_item_ids.size());
    }
    for (auto& job : tickets.jobs) {
      jobs.push_back({.kind = outbox::Kind::ticket, .job = std::move(job)});
    }
  }
  const bool cash = method == core::Method::Cash;
  bool drawer_opened = false;
  if (closed) {
    KELPO_TRY_ASSIGN(const auto settings, store::printers::receipt_settings(tx));
    if (settings.auto_print) {
      KELPO_TRY_ASSIGN(auto receipt, printing::receipt_job(tx, order, false, cash, now));
      if (receipt) {
        drawer_opened = receipt->carries_pulse;
        outbox::Owed owed{.kind = outbox::Kind::receipt, .job = std::move(receipt->job)};
        if (receipt->carries_pulse) {
          KELPO_TRY_ASSIGN(auto plain, printing::receipt_job(tx, order, false, false, now));
          if (plain) owed.unattended_bytes = std::move(plain->job.bytes);
        }
        jobs.push_back(std::move(owed));
      }
    }
  }
  // Cash goes into the drawer, part payments too; a card never opens it.
  if (cash && !drawer_opened) {
    KELPO_TRY_ASSIGN(const auto drawer, store::printers::drawer_printer(tx));
    if (drawer) {
      jobs.push_back({.kind = outbox::Kind::drawer,
                      .job = devices::print_job(*drawer, devices::escpos::drawer_pulse())});
    }
  }
  return jobs;
}

store::StoreResult<core::Order> order_now(store::db::Connection& connection,
                                          std::string_view order_id) {
  KELPO_TRY_ASSIGN(auto order, store::orders::load_order(connection, order_id));
  if (!order) core::fault("order of a stored payment loads");
  return std::move(*order);
}

// A payment replayed from its stored row (a row of an earlier version, whose answer was stored
// after its commit) answers it with the order as it is now, before the shift is looked at,
// closes nothing and prints nothing. A payment's work and what it owes the printers commit
// together, before its answer (`Commit::before_answer`).
Result pay_order(Context& ctx, core::PaymentInput body) {
  const std::string order_id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto input, core::payments::validate_payment(std::move(body)));
  const auto key = staff_auth::token_header(ctx.request(), "idempotency-key");
  const std::string& staff_id = ctx.staff().staff.id;

  core::PaymentResult result;
  std::vector<outbox::Owed> jobs;
  // The recipes of lines whose stock a settling payment would deduct are the menu's, read
  // before the write begins.
  store::stock::RecipeBook recipes;
  // What the payment will leave, with its events and answer rendered (and the answer compressed
  // as its stored copy is), worked out here so that the writer's hold only checks it.
  std::optional<store::payments::PaymentForecast> forecast;
  std::string forecast_answer;
  const std::int64_t now = ctx.now_ms();
  {
    KELPO_TRY_ASSIGN(auto* db, ctx.db());
    KELPO_TRY(recipes.read_for_order(*db, order_id));
    KELPO_TRY_ASSIGN(forecast,
                     store::payments::forecast_payment(*db, order_id, input, staff_id, key, now));
    ctx.release_db();
  }
  if (forecast) {
    forecast_answer = core::json::write(core::PaymentResult{.order = forecast->order,
                                                            .payment = forecast->payment,
                                                            .closed = forecast->settles,
                                                            .sent_item_ids = {},
                                                            .eighty_sixed = {},
                                                            .print_errors = {}});
    store::deflate::prepare(forecast_answer);
  }
  bool as_forecast = false;
  {
    KELPO_TRY_ASSIGN(auto* tx, ctx.write());
    if (key) {
      KELPO_TRY_ASSIGN(auto replay, store::payments::find_payment_replay(*tx, *key, order_id));
      if (replay) {
        result.payment = std::move(*replay);
        KELPO_TRY_ASSIGN(result.order, order_now(*tx, order_id));
        return Response::json(201, core::json::write(result));
      }
    }
    KELPO_TRY(error::require_open_shift(*tx));
    auto* const expected = forecast ? &*forecast : nullptr;
    KELPO_TRY_ASSIGN(auto taken, store::payments::take_payment(*tx, order_id, input, staff_id, key,
                                                               now, expected));
    result.payment = std::move(taken.payment);
    // A settling payment answers the order as its close leaves it, loaded there once.
    const bool settles = !taken.replayed && taken.settles;
    if (!settles) {
      KELPO_TRY_ASSIGN(result.order, order_now(*tx, order_id));
      as_forecast = expected != nullptr && expected->payment_held && !expected->settles &&
                    result.order == expected->order;
    }
    if (!taken.replayed) {
      if (settles) {
        KELPO_TRY_ASSIGN(auto effects, settlement_effects(ctx, *tx, order_id, input, recipes, now));
        KELPO_TRY_ASSIGN(result.order,
                         store::payments::close_paid_order(*tx, order_id, effects.sent_item_ids,
                                                           staff_id, now, expected));
        result.closed = true;
        result.sent_item_ids = std::move(effects.sent_item_ids);
        result.eighty_sixed = std::move(effects.eighty_sixed);
        as_forecast = expected != nullptr && expected->payment_held && expected->order_held &&
                      result.eighty_sixed.empty();
      }
      KELPO_TRY_ASSIGN(jobs, payment_jobs(*tx, result.order, result.sent_item_ids, result.closed,
                                          input.method, now));
    }
  }
  // Printing must not hold the writer: the jobs are owed, kept with the payment and run once it
  // stands, whatever the printers do; the frame fills `printErrors`.
  for (auto& job : jobs) ctx.owe(std::move(job));
  if (as_forecast) {
    free_after_commit(ctx, std::make_pair(std::move(forecast), std::move(result)));
    return Response::json(201, std::move(forecast_answer));
  }
  return Response::json(201, core::json::write(result));
}

// A refund stored under this request's key is answered again before any approval is looked
// at: nothing new happens, so a manager's token stays unspent and no second audit row is
// written.
Result refund_payment(Context& ctx, core::RefundInput body) {
  const std::string payment_id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto input, core::payments::validate_refund(std::move(body)));
  const auto key = staff_auth::token_header(ctx.request(), "idempotency-key");

  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  // The stored refund is answered whatever happened since (the shift closed, say).
  if (key) {
    KELPO_TRY_ASSIGN(auto replay, store::payments::find_refund_replay(*tx, *key, payment_id));
    if (replay) {
      ctx.waive_approval();
      const core::RefundResult answer{std::move(replay->refund), std::move(replay->order)};
      return Response::json(201, core::json::write(answer));
    }
  }
  KELPO_TRY(error::require_open_shift(*tx));
  KELPO_TRY_ASSIGN(const auto approver, ctx.approve(*tx));
  std::optional<std::string_view> approved_by;
  if (approver) approved_by = *approver;
  KELPO_TRY_ASSIGN(auto done, store::payments::refund(*tx, payment_id, input, ctx.staff().staff.id,
                                                      approved_by, key, ctx.now_ms()));
  const core::RefundResult answer{std::move(done.refund), std::move(done.order)};
  return Response::json(201, core::json::write(answer));
}

}  // namespace

void add_payments(RouteTable& table) {
  using namespace openapi;
  table.add(Route{
      .method = Method::post,
      .path = "/orders/{id}/payments",
      .access = staff(core::Permission::take_payments),
      .commit = Commit::before_answer,
      .handler = pay_order,
      .operation =
          Operation{
              .id = "payOrder",
              .tag = "orders",
              .summary =
                  "Takes a payment toward an open order: cash (change from `tenderedCents`)\n"
                  "or card (recorded manually). Split by amount (`amountCents`), by item\n"
                  "(`itemIds`), or pay the whole balance (neither). The payment that settles\n"
                  "the balance closes the order: unsent lines go to the kitchen and stock is\n"
                  "deducted for anything not deducted yet, under the stock policy (see\n"
                  "`POST /orders/{id}/send`).",
              .parameters = {idempotency_key("Unique per tender; retries return the same payment"),
                             override_token("Manager approval for `sell_out_of_stock`")},
              .request_body = body(ref<core::PaymentInput>()),
              .responses =
                  {response(201, {}, json(ref<core::PaymentResult>())),
                   error_response(
                       403, "`forbidden` (role, or blocked by stock with `details.shortages`)"),
                   error_response(409,
                                  "`no_open_shift`, `overpayment` (`details.balanceCents`), "
                                  "`item_already_paid`, `insufficient_stock` or `order_not_open`"),
                   error_response(422,
                                  "`validation_failed`: amountCents, tipCents, tenderedCents "
                                  "(`too_low`, `card_mismatch`), itemIds, reference")},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/payments/{id}/refunds",
      .access = staff(core::Permission::refund).overridable(),
      .handler = refund_payment,
      .operation =
          Operation{
              .id = "refundPayment",
              .tag = "orders",
              .summary = "Refunds (part of) a payment. Lowers what the order has been paid; stock\n"
                         "is untouched.",
              .parameters = {idempotency_key("Unique per refund"),
                             override_token("Manager approval for `refund`")},
              .request_body = body(ref<core::RefundInput>()),
              .responses = {response(201, {}, json(ref<core::RefundResult>())),
                            error_response(403, "`forbidden` (overridable)"),
                            error_response(404, {}),
                            error_response(409,
                                           "`no_open_shift` or `refund_too_large` "
                                           "(`details.refundableCents`)"),
                            error_response(422, {})},
          },
  });
}

}  // namespace kelpo::hub::routes

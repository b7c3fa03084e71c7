#include "store/payments/payments.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/fault.hpp"
#include "core/id.hpp"
#include "core/json/write.hpp"
#include "core/stored_enum.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/orders/order_read.hpp"
#include "store/rows/payments.hpp"
#include "store/try.hpp"

namespace kelpo::store::payments {
namespace {

using core::json::Json;
using Kind = PaymentError::Kind;

struct KeyedPayment {
  std::string id;
  std::string order_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("order_id", r.order_id);
  }
};

// The payment an earlier version stored under the request's key, if any.
StoreResult<std::optional<KeyedPayment>> payment_of_key(db::Connection& connection,
                                                        std::string_view idempotency_key) {
  return connection
      .query("SELECT id, order_id FROM payment WHERE idempotency_key = ?", idempotency_key)
      .fetch_optional<KeyedPayment>();
}

core::Payment payment_of(PaymentRow row, std::vector<std::string> item_ids) {
  core::Payment payment = std::move(row).record();
  payment.item_ids = std::move(item_ids);
  return payment;
}

StoreResult<core::Payment> complete(db::Connection& connection, PaymentRow row) {
  KELPO_TRY_ASSIGN(
      auto item_ids,
      connection
          .query("SELECT order_item_id FROM payment_item WHERE payment_id = ? ORDER BY rowid",
                 row.payment.id)
          .fetch_all([](const db::Row& r) { return r.get_at<std::string>(0); }));
  return payment_of(std::move(row), std::move(item_ids));
}

struct PaidItemRow {
  std::string payment_id;
  std::string order_item_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("payment_id", r.payment_id);
    visit("order_item_id", r.order_item_id);
  }
};

// Amounts come from stored rows; a sum that leaves 64 bits is damage, not a request's fault.
std::int64_t add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) core::fault("money amount out of range");
  return out;
}

// What the payer hands over for `amount` and the tip, and the change: refused for a card tender
// unequal to the two, or cash below them.
struct Tender {
  std::int64_t tendered = 0;
  std::int64_t change = 0;
};

PaymentResult<Tender> tender_for(std::int64_t amount, const core::PaymentInput& input) {
  const std::int64_t due = add(amount, input.tip_cents);
  const std::int64_t tendered = input.tendered_cents.value_or(due);
  if (input.method == core::Method::Card && tendered != due) {
    return std::unexpected(PaymentError(Kind::card_mismatch));
  }
  if (tendered < due) return std::unexpected(PaymentError(Kind::tender_too_low));
  return Tender{.tendered = tendered, .change = tendered - due};
}

// What the listed items owe, each at its live amount: subtotal less discount, plus its tax when
// prices exclude tax.
PaymentResult<std::int64_t> items_amount(db::Connection& connection, const core::Order& order,
                                         const std::vector<std::string>& item_ids) {
  std::int64_t sum = 0;
  for (const auto& id : item_ids) {
    const auto item = std::ranges::find_if(
        order.items, [&](const core::OrderItem& i) { return i.id == id && !i.voided_at; });
    if (item == order.items.end()) return std::unexpected(PaymentError(Kind::unknown_item, id));
    if (item->paid) return std::unexpected(PaymentError(Kind::item_already_paid, id));
    // One stored link per item: a line whose payment was refunded in full is owed again, but
    // can only be paid by amount.
    KELPO_TRY_ASSIGN(const auto linked,
                     connection.query("SELECT 1 FROM payment_item WHERE order_item_id = ?", id)
                         .fetch_optional_scalar<std::int64_t>());
    if (linked) return std::unexpected(PaymentError(Kind::item_refunded, id));
    sum = add(sum, add(item->subtotal_cents, -item->discount_cents));
    if (!order.tax_inclusive) sum = add(sum, item->tax_cents);
  }
  return sum;
}

// What a payment takes of its order, and what the order owed before it.
struct Owed {
  std::int64_t amount = 0;
  std::int64_t balance = 0;
};

// An order's status and money: all a payment by amount needs of it.
struct OrderStanding {
  std::string status;
  std::int64_t total_cents = 0;
  std::int64_t paid_cents = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("status", r.status);
    visit("total_cents", r.total_cents);
    visit("paid_cents", r.paid_cents);
  }
};

// The order must be open; what the payment takes is checked against its balance. Only the
// order's row is read, since this runs while the payment holds the writer, and the whole order
// only for a payment that names lines.
PaymentResult<Owed> owed_by(db::Connection& connection, std::string_view order_id,
                            const core::PaymentInput& input) {
  KELPO_TRY_ASSIGN(
      const auto standing,
      connection.query("SELECT status, total_cents, paid_cents FROM orders WHERE id = ?", order_id)
          .fetch_optional<OrderStanding>());
  if (!standing) return std::unexpected(PaymentError(Kind::order_not_found));
  const auto status = core::read_stored<core::OrderStatus>(standing->status);
  if (status != core::OrderStatus::Open) return std::unexpected(PaymentError(Kind::order_not_open));
  Owed owed{.balance = core::balance_of(status, standing->total_cents, standing->paid_cents)};
  if (input.item_ids.empty()) {
    owed.amount = input.amount_cents.value_or(owed.balance);
  } else {
    KELPO_TRY_ASSIGN(const auto order, orders::load_order(connection, order_id));
    if (!order) core::fault("order read in this transaction loads");
    KELPO_TRY_ASSIGN(const std::int64_t of_items, items_amount(connection, *order, input.item_ids));
    owed.amount = std::min(of_items, owed.balance);
  }
  // A balance below zero (paid above the total) takes nothing more either.
  if (owed.amount > owed.balance || owed.amount < 0) {
    return std::unexpected(PaymentError(Kind::overpayment, {}, owed.balance));
  }
  if (owed.amount == 0 && owed.balance > 0) return std::unexpected(PaymentError(Kind::zero_amount));
  return owed;
}

}  // namespace

StoreResult<std::vector<core::Payment>> payments_of_order(db::Connection& connection,
                                                          std::string_view order_id) {
  KELPO_TRY_ASSIGN(auto rows, connection
                                  .query(std::string(kPaymentSelect) +
                                             " WHERE p.order_id = ? ORDER BY p.created_at, p.rowid",
                                         order_id)
                                  .fetch_all<PaymentRow>());
  std::vector<core::Payment> out;
  if (rows.empty()) return out;
  // The lines each payment named, for all of the order's payments in one statement.
  KELPO_TRY_ASSIGN(const auto paid_items,
                   connection
                       .query("SELECT pi.payment_id, pi.order_item_id FROM payment_item pi\n"
                              "  JOIN payment p ON p.id = pi.payment_id\n"
                              " WHERE p.order_id = ? ORDER BY pi.rowid",
                              order_id)
                       .fetch_all<PaidItemRow>());
  out.reserve(rows.size());
  for (auto& row : rows) {
    std::vector<std::string> item_ids;
    for (const auto& paid : paid_items) {
      if (paid.payment_id == row.payment.id) item_ids.push_back(paid.order_item_id);
    }
    out.push_back(payment_of(std::move(row), std::move(item_ids)));
  }
  return out;
}

StoreResult<std::optional<core::Payment>> get_payment(db::Connection& connection,
                                                      std::string_view payment_id) {
  KELPO_TRY_ASSIGN(auto row,
                   connection.query(std::string(kPaymentSelect) + " WHERE p.id = ?", payment_id)
                       .fetch_optional<PaymentRow>());
  if (!row) return std::nullopt;
  KELPO_TRY_ASSIGN(auto payment, complete(connection, std::move(*row)));
  return payment;
}

StoreResult<std::vector<std::string>> live_item_ids(db::Connection& connection,
                                                    std::string_view order_id) {
  KELPO_TRY_ASSIGN(auto ids,
                   connection
                       .query("SELECT id FROM order_item WHERE order_id = ? AND "
                              "voided_at IS NULL ORDER BY sort",
                              order_id)
                       .fetch_all([](const db::Row& r) { return r.get_at<std::string>(0); }));
  return ids;
}

PaymentResult<std::optional<core::Payment>> find_payment_replay(db::Connection& connection,
                                                                std::string_view idempotency_key,
                                                                std::string_view order_id) {
  KELPO_TRY_ASSIGN(const auto stored, payment_of_key(connection, idempotency_key));
  if (!stored) return std::optional<core::Payment>();
  if (stored->order_id != order_id) return std::unexpected(PaymentError(Kind::key_reused));
  KELPO_TRY_ASSIGN(auto payment, get_payment(connection, stored->id));
  if (!payment) core::fault("payment found by its key reads");
  return std::optional<core::Payment>(std::move(*payment));
}

namespace {

// The payloads of `order.payment` and `order.paid`, written by their records.
struct PaymentTaken {
  std::string order_id;
  core::Payment payment;
};
constexpr auto describe(core::json::For<PaymentTaken>) {
  using core::json::field;
  return core::json::record<PaymentTaken>("PaymentTaken", field("orderId", &PaymentTaken::order_id),
                                          field("payment", &PaymentTaken::payment));
}

struct OrderPaid {
  core::Order order;
  std::vector<std::string> sent_item_ids;
};
constexpr auto describe(core::json::For<OrderPaid>) {
  using core::json::field;
  return core::json::record<OrderPaid>("OrderPaid", field("order", &OrderPaid::order),
                                       field("sentItemIds", &OrderPaid::sent_item_ids));
}

Json payment_payload(std::string_view order_id, const core::Payment& payment) {
  return core::json::to_json(PaymentTaken{std::string(order_id), payment});
}

Json paid_payload(const core::Order& closed, const std::vector<std::string>& sent_item_ids) {
  return core::json::to_json(OrderPaid{closed, sent_item_ids});
}

}  // namespace

StoreResult<std::optional<PaymentForecast>> forecast_payment(
    db::Connection& connection, std::string_view order_id, const core::PaymentInput& input,
    std::string_view staff_id, std::optional<std::string_view> idempotency_key,
    std::int64_t now_ms) {
  if (!input.item_ids.empty()) return std::nullopt;
  if (idempotency_key) {
    KELPO_TRY_ASSIGN(const auto stored, payment_of_key(connection, *idempotency_key));
    if (stored) return std::nullopt;
  }
  KELPO_TRY_ASSIGN(auto order, orders::load_order(connection, order_id));
  if (!order || order->status != core::OrderStatus::Open) return std::nullopt;
  const std::int64_t balance = order->balance_cents;
  const std::int64_t amount = input.amount_cents.value_or(balance);
  if (amount > balance || amount < 0 || (amount == 0 && balance > 0)) return std::nullopt;
  const auto tender = tender_for(amount, input);
  if (!tender) return std::nullopt;
  const bool settles = amount == balance;
  if (settles) {
    for (const core::OrderItem& item : order->items) {
      if (!item.sent_at && !item.voided_at) return std::nullopt;
    }
  }
  KELPO_TRY_ASSIGN(auto staff_name,
                   connection.query("SELECT name FROM staff WHERE id = ?", staff_id)
                       .fetch_optional_scalar<std::string>());

  PaymentForecast forecast;
  core::Payment& payment = forecast.payment;
  payment.id = core::id::new_id();
  payment.method = input.method;
  payment.amount_cents = amount;
  payment.tip_cents = input.tip_cents;
  payment.tendered_cents = tender->tendered;
  payment.change_cents = tender->change;
  payment.reference = input.reference;
  payment.staff_id = std::string(staff_id);
  payment.staff_name = std::move(staff_name);
  payment.created_at = now_ms;
  forecast.payment_rendered =
      events::render(EventType::OrderPayment, payment_payload(order_id, payment));

  forecast.settles = settles;
  if (__builtin_add_overflow(order->paid_cents, amount, &order->paid_cents) ||
      __builtin_add_overflow(order->tip_cents, input.tip_cents, &order->tip_cents)) {
    return std::nullopt;
  }
  order->updated_at = now_ms;
  order->payments.push_back(payment);
  if (settles) {
    order->status = core::OrderStatus::Paid;
    order->closed_at = now_ms;
  }
  order->balance_cents = core::balance_of(order->status, order->total_cents, order->paid_cents);
  forecast.order = std::move(*order);
  if (settles) {
    forecast.paid_rendered = events::render(EventType::OrderPaid, paid_payload(forecast.order, {}));
  }
  return forecast;
}

PaymentResult<TakenPayment> take_payment(db::WriteTransaction& tx, std::string_view order_id,
                                         const core::PaymentInput& input, std::string_view staff_id,
                                         std::optional<std::string_view> idempotency_key,
                                         std::int64_t now_ms, PaymentForecast* forecast) {
  if (idempotency_key) {
    KELPO_TRY_ASSIGN(auto replayed, find_payment_replay(tx, *idempotency_key, order_id));
    if (replayed) return TakenPayment{.payment = std::move(*replayed), .replayed = true};
  }

  KELPO_TRY_ASSIGN(const Owed owed, owed_by(tx, order_id, input));
  const std::int64_t amount = owed.amount;

  KELPO_TRY_ASSIGN(const Tender tender, tender_for(amount, input));

  const std::string id = forecast ? forecast->payment.id : core::id::new_id();
  KELPO_TRY(tx.query("INSERT INTO payment (id, order_id, method, amount_cents, tip_cents,\n"
                     "    tendered_cents, change_cents, reference, staff_id, idempotency_key,\n"
                     "    created_at, shift_id)\n"
                     "  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,\n"
                     "          (SELECT id FROM shift WHERE closed_at IS NULL))",
                     id, order_id, core::json::to_text(input.method), amount, input.tip_cents,
                     tender.tendered, tender.change, input.reference, staff_id, idempotency_key,
                     now_ms)
                .execute());
  for (const auto& item_id : input.item_ids) {
    KELPO_TRY(
        tx.query("INSERT INTO payment_item (payment_id, order_item_id) VALUES (?, ?)", id, item_id)
            .execute());
  }
  KELPO_TRY(tx.query("UPDATE orders SET paid_cents = paid_cents + ?, tip_cents = tip_cents + ?,\n"
                     "    updated_at = ? WHERE id = ?",
                     amount, input.tip_cents, now_ms, order_id)
                .execute());

  KELPO_TRY_ASSIGN(auto payment, get_payment(tx, id));
  if (!payment) core::fault("payment written in this transaction reads");
  if (forecast != nullptr && *payment == forecast->payment) {
    forecast->payment_held = true;
    KELPO_TRY(events::append(tx, {.type = EventType::OrderPayment,
                                  .entity_id = order_id,
                                  .payload = Json(),
                                  .staff_id = staff_id,
                                  .rendered = &forecast->payment_rendered}));
  } else {
    KELPO_TRY(events::append(tx, {.type = EventType::OrderPayment,
                                  .entity_id = order_id,
                                  .payload = payment_payload(order_id, *payment),
                                  .staff_id = staff_id}));
  }
  return TakenPayment{.payment = std::move(*payment), .settles = amount == owed.balance};
}

PaymentResult<core::Order> close_paid_order(db::WriteTransaction& tx, std::string_view order_id,
                                            const std::vector<std::string>& sent_item_ids,
                                            std::string_view staff_id, std::int64_t now_ms,
                                            PaymentForecast* forecast) {
  // Only the status decides here: the order is loaded once, after the change, for its event.
  KELPO_TRY_ASSIGN(const auto status, tx.query("SELECT status FROM orders WHERE id = ?", order_id)
                                          .fetch_optional_scalar<std::string>());
  if (!status) return std::unexpected(PaymentError(Kind::order_not_found));
  if (core::read_stored<core::OrderStatus>(*status) != core::OrderStatus::Open) {
    return std::unexpected(PaymentError(Kind::order_not_open));
  }
  // The order's sales count in the shift open when it closes; its money in the shifts that
  // took it.
  KELPO_TRY(tx.query("UPDATE orders SET status = 'paid', closed_at = ?, updated_at = ?,\n"
                     "    shift_id = (SELECT id FROM shift WHERE closed_at IS NULL) WHERE id = ?",
                     now_ms, now_ms, order_id)
                .execute());
  KELPO_TRY_ASSIGN(auto closed, orders::load_known_order(tx, order_id));
  if (forecast != nullptr && forecast->paid_rendered && sent_item_ids.empty() &&
      closed == forecast->order) {
    forecast->order_held = true;
    KELPO_TRY(events::append(tx, {.type = EventType::OrderPaid,
                                  .entity_id = order_id,
                                  .payload = Json(),
                                  .staff_id = staff_id,
                                  .rendered = &*forecast->paid_rendered}));
    return closed;
  }
  KELPO_TRY(events::append(tx, {.type = EventType::OrderPaid,
                                .entity_id = order_id,
                                .payload = paid_payload(closed, sent_item_ids),
                                .staff_id = staff_id}));
  return closed;
}

}  // namespace kelpo::store::payments

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/orders/sale_enums.hpp"
#include "core/reports/sales_records.hpp"
#include "core/reports/sales_summary.hpp"
#include "core/stored_enum.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// One closed order of the sales export, with its cash and card takings. No record stands behind
// it: its members are the export's cells, the status and type texts written as they are stored.
struct SalesExportRow {
  std::string number;
  std::int64_t closed_at = 0;
  std::string status;  // OrderStatus text: "paid" or "voided"
  std::string type;    // OrderType text
  std::optional<std::string> table_name;
  std::optional<std::string> staff_name;
  std::int64_t subtotal_cents = 0;
  std::int64_t discount_cents = 0;
  std::int64_t tax_cents = 0;
  std::int64_t total_cents = 0;
  std::int64_t tip_cents = 0;
  std::int64_t refunded_cents = 0;
  std::int64_t cash_cents = 0;
  std::int64_t card_cents = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("number", r.number);
    visit("closed_at", r.closed_at);
    visit("status", r.status);
    visit("type", r.type);
    visit("table_name", r.table_name);
    visit("staff_name", r.staff_name);
    visit("subtotal_cents", r.subtotal_cents);
    visit("discount_cents", r.discount_cents);
    visit("tax_cents", r.tax_cents);
    visit("total_cents", r.total_cents);
    visit("tip_cents", r.tip_cents);
    visit("refunded_cents", r.refunded_cents);
    visit("cash_cents", r.cash_cents);
    visit("card_cents", r.card_cents);
  }
};

// One paid order counted in the sales summary and the shift report. The fold reads these
// queries only as the orders whose lines it sums (the lines' statement selects from them), so
// no record is read from them; the row names the columns they select.
struct PaidOrderRow {
  std::string id;
  std::optional<std::string> staff_name;
  std::optional<std::int64_t> closed_at;
  std::int64_t subtotal_cents = 0;
  std::int64_t discount_cents = 0;
  std::int64_t tax_cents = 0;
  std::int64_t total_cents = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("staff_name", r.staff_name);
    visit("closed_at", r.closed_at);
    visit("subtotal_cents", r.subtotal_cents);
    visit("discount_cents", r.discount_cents);
    visit("tax_cents", r.tax_cents);
    visit("total_cents", r.total_cents);
  }
};

// The totals of one paid order as the sales fold reads them. The row reads into the sold
// order; its staff member's name, local day and hour come from the staff id and closing time,
// which the reader turns into them (from one read of the staff table and the restaurant's zone).
struct PaidTotalsRow {
  core::SoldOrder order;
  std::optional<std::string> staff_id;
  std::optional<std::int64_t> closed_at;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("staff_id", r.staff_id);
    visit("closed_at", r.closed_at);
    visit("subtotal_cents", r.order.subtotal_cents);
    visit("discount_cents", r.order.discount_cents);
    visit("tax_cents", r.order.tax_cents);
    visit("total_cents", r.order.total_cents);
  }
};

// One payment as the sales fold sums it; its method comes as text.
struct SalePaymentRow {
  core::SalePayment payment;
  std::string method;  // Method text

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("method", r.method);
    visit("amount_cents", r.payment.amount_cents);
    visit("tip_cents", r.payment.tip_cents);
  }

  core::SalePayment record() && {
    payment.method = core::read_stored<core::Method>(method);
    return payment;
  }
};

// One refund as the sales fold sums it, with the method of the payment it gave back.
struct SaleRefundRow {
  core::SaleRefund refund;
  std::string method;  // Method text of the payment

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("method", r.method);
    visit("amount_cents", r.refund.amount_cents);
  }

  core::SaleRefund record() && {
    refund.method = core::read_stored<core::Method>(method);
    return refund;
  }
};

// The voided lines of a period: how many, and their subtotal (the voided orders are counted
// apart).
struct VoidedLinesRow {
  core::Voids voids;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("items", r.voids.items);
    visit("items_cents", r.voids.items_cents);
  }
};

namespace sales {

// The paid and voided orders closed in [?1, ?2), by closing time.
inline constexpr std::string_view kSalesExport =
    "SELECT o.number, o.closed_at, o.status, o.type, t.name AS table_name, s.name AS staff_name,\n"
    "       o.subtotal_cents, o.discount_cents, o.tax_cents, o.total_cents, o.tip_cents,\n"
    "       o.refunded_cents,\n"
    "       (SELECT COALESCE(SUM(amount_cents), 0) FROM payment p\n"
    "         WHERE p.order_id = o.id AND p.method = 'cash') AS cash_cents,\n"
    "       (SELECT COALESCE(SUM(amount_cents), 0) FROM payment p\n"
    "         WHERE p.order_id = o.id AND p.method = 'card') AS card_cents\n"
    "  FROM orders o\n"
    "  LEFT JOIN dining_table t ON t.id = o.table_id\n"
    "  LEFT JOIN staff s ON s.id = o.staff_id\n"
    " WHERE o.status IN ('paid', 'voided') AND o.closed_at >= ?1 AND o.closed_at < ?2\n"
    " ORDER BY o.closed_at";

// The paid orders of one shift (?1 its id), by closing time.
inline constexpr std::string_view kPaidOrdersOfShift =
    "SELECT o.id, s.name AS staff_name, o.closed_at, o.subtotal_cents, o.discount_cents,\n"
    "       o.tax_cents, o.total_cents\n"
    "  FROM orders o LEFT JOIN staff s ON s.id = o.staff_id\n"
    " WHERE o.status = 'paid' AND o.shift_id = ?1\n"
    " ORDER BY o.closed_at, o.id";

// The paid orders closed in [?1, ?2), by closing time.
inline constexpr std::string_view kPaidOrdersOfPeriod =
    "SELECT o.id, s.name AS staff_name, o.closed_at, o.subtotal_cents, o.discount_cents,\n"
    "       o.tax_cents, o.total_cents\n"
    "  FROM orders o LEFT JOIN staff s ON s.id = o.staff_id\n"
    " WHERE o.status = 'paid' AND o.closed_at >= ?1 AND o.closed_at < ?2\n"
    " ORDER BY o.closed_at, o.id";

// What the sales fold reads of each paid order of one shift (?1 its id) or closed in [?1, ?2):
// its staff member's id (the names come from one read of the staff table, not a lookup per
// order), closing time and totals, all in the columns of the scope's covering index.
inline constexpr std::string_view kPaidTotalsOfShift =
    "SELECT staff_id, closed_at, subtotal_cents, discount_cents, tax_cents, total_cents\n"
    "  FROM orders WHERE status = 'paid' AND shift_id = ?1";
inline constexpr std::string_view kPaidTotalsOfPeriod =
    "SELECT staff_id, closed_at, subtotal_cents, discount_cents, tax_cents, total_cents\n"
    "  FROM orders WHERE status = 'paid' AND closed_at >= ?1 AND closed_at < ?2";

// The refunds taken in [?1, ?2), with the method of the payment each gives back.
inline constexpr std::string_view kRefundsOfPeriod =
    "SELECT p.method, r.amount_cents FROM refund r JOIN payment p ON p.id = r.payment_id\n"
    " WHERE r.created_at >= ?1 AND r.created_at < ?2";

// How many lines were voided in [?1, ?2), and their subtotal.
inline constexpr std::string_view kVoidedLines =
    "SELECT COUNT(*) AS items, COALESCE(SUM(subtotal_cents), 0) AS items_cents FROM order_item\n"
    " WHERE voided_at >= ?1 AND voided_at < ?2";

}  // namespace sales
}  // namespace kelpo::store

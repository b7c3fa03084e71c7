#include <string>
#include <utility>
#include <vector>

#include "core/enums.hpp"
#include "core/orders/order_enums.hpp"
#include "core/stored_enum.hpp"
#include "store/orders/orders.hpp"
#include "store/rows/kitchen_status.hpp"
#include "store/try.hpp"

namespace kelpo::store::orders {
namespace {

// One order of the list; its type and status come as text, and its kitchen status, read after
// the page (kKitchenStatusOf), as text too.
struct SummaryRow {
  core::OrderSummary summary;
  std::string type;    // OrderType text
  std::string status;  // OrderStatus text
  std::optional<std::string> kitchen_status;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.summary.id);
    visit("number", r.summary.number);
    visit("type", r.type);
    visit("status", r.status);
    visit("table_name", r.summary.table_name);
    visit("customer_name", r.summary.customer_name);
    visit("staff_name", r.summary.staff_name);
    visit("total_cents", r.summary.total_cents);
    visit("created_at", r.summary.created_at);
    visit("kitchen_status", r.kitchen_status);
    visit("channel", r.summary.channel);
    visit("scheduled_for", r.summary.scheduled_for);
    visit("item_count", r.summary.item_count);
  }

  core::OrderSummary record() && {
    summary.type = core::read_stored<core::OrderType>(type);
    summary.status = core::read_stored<core::OrderStatus>(status);
    summary.kitchen_status = kitchen_status_of(kitchen_status);
    return std::move(summary);
  }
};

struct OpenOrderRow {
  std::string id;
  bool bill_printed = false;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("bill_printed", r.bill_printed);
  }
};

// The page of orders is chosen first, on an index, and only its rows are joined and counted:
// the cost follows the page, not the history. Their kitchen status is read afterwards, order by
// order (kKitchenStatusOf): the `order_kitchen_status` view, grouped over every order item,
// is only narrowed to one order's items when the order is a constant.
std::string order_list(std::string_view where) {
  return "WITH page AS (\n"
         "  SELECT * FROM orders o" +
         std::string(where) +
         " ORDER BY o.created_at DESC LIMIT ?2)\n"
         "SELECT o.id, o.number, o.type, o.status, t.name AS table_name, o.customer_name,\n"
         "       s.name AS staff_name, o.total_cents, o.created_at,\n"
         "       NULL AS kitchen_status, o.channel, o.scheduled_for,\n"
         "       (SELECT COALESCE(SUM(quantity), 0) FROM order_item i\n"
         "         WHERE i.order_id = o.id AND i.voided_at IS NULL) AS item_count\n"
         "  FROM page o\n"
         "  LEFT JOIN dining_table t ON t.id = o.table_id\n"
         "  LEFT JOIN staff s ON s.id = o.staff_id\n"
         " ORDER BY o.created_at DESC";
}

constexpr std::string_view kKitchenStatusOf =
    "SELECT kitchen_status FROM order_kitchen_status WHERE order_id = ?";

const std::string kOrderList = order_list(" WHERE ?1 IS NULL");
const std::string kOrderListOfStatus = order_list(" WHERE o.status = ?1");

}  // namespace

StoreResult<std::vector<core::OrderSummary>> list_orders(db::Connection& connection,
                                                         std::optional<core::OrderStatus> status,
                                                         std::int64_t limit) {
  std::optional<std::string> status_text;
  if (status) status_text = std::string(core::to_text(*status));
  KELPO_TRY_ASSIGN(auto rows,
                   connection.query(status ? kOrderListOfStatus : kOrderList, status_text, limit)
                       .fetch_all<SummaryRow>());
  std::vector<core::OrderSummary> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    KELPO_TRY_ASSIGN(
        row.kitchen_status,
        connection.query(kKitchenStatusOf, row.summary.id).fetch_optional_scalar<std::string>());
    out.push_back(std::move(row).record());
  }
  return out;
}

StoreResult<std::optional<core::GuestOrder>> guest_order_for_table(
    db::Connection& connection, const std::optional<std::string>& table_id) {
  if (!table_id) return std::nullopt;
  KELPO_TRY_ASSIGN(const auto open,
                   connection
                       .query("SELECT id, bill_printed_at IS NOT NULL AS bill_printed\n"
                              "  FROM orders WHERE table_id = ? AND status = 'open'",
                              *table_id)
                       .fetch_optional<OpenOrderRow>());
  if (!open) return std::nullopt;
  KELPO_TRY_ASSIGN(const auto order, load_order(connection, open->id));
  if (!order) return std::nullopt;
  return core::GuestOrder::from_order(*order, open->bill_printed);
}

}  // namespace kelpo::store::orders

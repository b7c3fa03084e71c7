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

struct SummaryRow {
  std::string id;
  std::string number;
  std::string type;
  std::string status;
  std::optional<std::string> table_name;
  std::optional<std::string> customer_name;
  std::optional<std::string> staff_name;
  std::int64_t total_cents = 0;
  std::int64_t created_at = 0;
  std::optional<std::string> kitchen_status;
  std::string channel;
  std::optional<std::int64_t> scheduled_for;
  std::int64_t item_count = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("number", r.number);
    visit("type", r.type);
    visit("status", r.status);
    visit("table_name", r.table_name);
    visit("customer_name", r.customer_name);
    visit("staff_name", r.staff_name);
    visit("total_cents", r.total_cents);
    visit("created_at", r.created_at);
    visit("kitchen_status", r.kitchen_status);
    visit("channel", r.channel);
    visit("scheduled_for", r.scheduled_for);
    visit("item_count", r.item_count);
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
        connection.query(kKitchenStatusOf, row.id).fetch_optional_scalar<std::string>());
    out.push_back({
        .id = std::move(row.id),
        .number = std::move(row.number),
        .type = core::read_stored<core::OrderType>(row.type),
        .status = core::read_stored<core::OrderStatus>(row.status),
        .table_name = std::move(row.table_name),
        .customer_name = std::move(row.customer_name),
        .staff_name = std::move(row.staff_name),
        .item_count = row.item_count,
        .total_cents = row.total_cents,
        .created_at = row.created_at,
        .kitchen_status = kitchen_status_of(row.kitchen_status),
        .channel = std::move(row.channel),
        .scheduled_for = row.scheduled_for,
    });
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

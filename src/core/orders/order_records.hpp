#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/kitchen/kitchen_status.hpp"
#include "core/orders/discount.hpp"
#include "core/orders/order_enums.hpp"
#include "core/orders/quote_records.hpp"
#include "core/orders/records.hpp"
#include "core/orders/sale_enums.hpp"

// An order as every reader sees it: the API, the event log, printing. The orders store builds it
// (store/orders/orders.hpp); nothing else turns the order tables into it.
namespace kelpo::core {

constexpr auto describe(json::For<Discount>) {
  using json::field;
  return json::record<Discount>("Discount", field("kind", &Discount::kind),
                                field("value", &Discount::value),
                                field("reason", &Discount::reason))
      .doc(
          "A discount as defined by staff; its amount is recomputed whenever the\norder changes (a "
          "10% order discount stays 10% when items are added).");
}

// A payment taken on an order; `item_ids` names the lines it covered when split by item.
struct Payment {
  std::string id;
  Method method = Method::Cash;
  std::int64_t amount_cents = 0;
  std::int64_t tip_cents = 0;
  std::int64_t tendered_cents = 0;
  std::int64_t change_cents = 0;
  std::optional<std::string> reference;
  std::vector<std::string> item_ids;
  std::optional<std::string> staff_id;
  std::optional<std::string> staff_name;
  std::int64_t created_at = 0;
  std::int64_t refunded_cents = 0;

  bool operator==(const Payment&) const = default;
};

constexpr auto describe(json::For<Payment>) {
  using json::field;
  return json::record<Payment>(
             "Payment", field("id", &Payment::id), field("method", &Payment::method),
             field("amountCents", &Payment::amount_cents), field("tipCents", &Payment::tip_cents),
             field("tenderedCents", &Payment::tendered_cents),
             field("changeCents", &Payment::change_cents), field("reference", &Payment::reference),
             field("itemIds", &Payment::item_ids)
                 .doc("Items this payment covered (split by item); empty otherwise."),
             field("staffId", &Payment::staff_id), field("staffName", &Payment::staff_name),
             field("createdAt", &Payment::created_at),
             field("refundedCents", &Payment::refunded_cents)
                 .doc("Refunded so far (at most `amount_cents`)."))
      .doc("A recorded payment, as the API returns it.");
}

// One line of an order, voided ones included.
struct OrderItem {
  std::string id;
  std::string product_id;
  std::string name;
  std::int64_t quantity = 0;
  std::int64_t unit_price_cents = 0;
  std::int64_t subtotal_cents = 0;
  std::int64_t tax_cents = 0;
  std::optional<std::string> tax_rate_id;
  std::int64_t tax_rate_bp = 0;
  std::optional<std::string> size_id;
  std::vector<OptionPick> options;
  std::vector<IngredientChange> changes;
  std::vector<QuotedModifier> modifiers;
  std::vector<QuotedIngredient> ingredients;
  std::optional<std::string> notes;
  std::optional<std::int64_t> sent_at;
  std::optional<KitchenStatus> kitchen_status;
  std::optional<std::string> station_id;
  std::optional<std::int64_t> voided_at;
  bool paid = false;  // covered by a payment by item: locked like a sent line
  std::optional<Discount> discount;
  std::int64_t discount_cents = 0;  // own discount plus share of the order discount
  std::optional<std::string> void_reason;

  bool operator==(const OrderItem&) const = default;
};

constexpr auto describe(json::For<OrderItem>) {
  using json::field;
  return json::record<OrderItem>(
      "OrderItem", field("id", &OrderItem::id), field("productId", &OrderItem::product_id),
      field("name", &OrderItem::name), field("quantity", &OrderItem::quantity),
      field("unitPriceCents", &OrderItem::unit_price_cents),
      field("subtotalCents", &OrderItem::subtotal_cents), field("taxCents", &OrderItem::tax_cents),
      field("taxRateId", &OrderItem::tax_rate_id), field("taxRateBp", &OrderItem::tax_rate_bp),
      field("sizeId", &OrderItem::size_id), field("options", &OrderItem::options),
      field("changes", &OrderItem::changes), field("modifiers", &OrderItem::modifiers),
      field("ingredients", &OrderItem::ingredients), field("notes", &OrderItem::notes),
      field("sentAt", &OrderItem::sent_at)
          .doc("When it went to the kitchen; sent lines can only be voided."),
      field("kitchenStatus", &OrderItem::kitchen_status)
          .doc("Progress on the station screen, once sent."),
      field("stationId", &OrderItem::station_id).doc("The work area it was sent to."),
      field("voidedAt", &OrderItem::voided_at),
      field("paid", &OrderItem::paid)
          .doc("Covered by a split-by-item payment; locked like a sent line."),
      field("discount", &OrderItem::discount).doc("This line's own discount, if any."),
      field("discountCents", &OrderItem::discount_cents)
          .doc("Item discount + this line's share of the order discount."),
      field("voidReason", &OrderItem::void_reason));
}

struct Order {
  std::string id;
  std::string number;
  OrderType type = OrderType::Takeout;
  OrderStatus status = OrderStatus::Open;
  std::optional<std::string> table_id;
  std::optional<std::string> table_name;
  std::optional<std::int64_t> covers;
  Customer customer;
  std::optional<std::string> notes;
  std::optional<std::string> staff_id;
  std::optional<std::string> staff_name;
  std::vector<OrderItem> items;
  std::int64_t subtotal_cents = 0;
  std::optional<Discount> discount;
  std::int64_t discount_cents = 0;
  std::int64_t tax_cents = 0;
  std::int64_t total_cents = 0;
  bool tax_inclusive = false;
  std::vector<TaxLine> taxes;
  std::int64_t paid_cents = 0;
  std::int64_t refunded_cents = 0;
  std::int64_t balance_cents = 0;  // derived: total - paid while open, else 0
  std::int64_t tip_cents = 0;
  std::vector<Payment> payments;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> closed_at;
  std::optional<std::string> void_reason;
  std::optional<std::string> merged_into;
  std::string channel = "pos";
  std::optional<std::int64_t> scheduled_for;

  bool operator==(const Order&) const = default;
};

// What an order still owes: its total less what it was paid while it is open, nothing once it
// is closed. The order's load fills `Order::balance_cents` with it; a payment checks against it.
constexpr std::int64_t balance_of(OrderStatus status, std::int64_t total_cents,
                                  std::int64_t paid_cents) {
  return status == OrderStatus::Open ? total_cents - paid_cents : 0;
}

constexpr auto describe(json::For<Order>) {
  using json::field;
  return json::record<Order>(
      "Order", field("id", &Order::id),
      field("number", &Order::number).doc("Daily ticket number, e.g. \"42\"."),
      field("type", &Order::type), field("status", &Order::status),
      field("tableId", &Order::table_id), field("tableName", &Order::table_name),
      field("covers", &Order::covers), field("customer", &Order::customer),
      field("notes", &Order::notes), field("staffId", &Order::staff_id),
      field("staffName", &Order::staff_name), field("items", &Order::items),
      field("subtotalCents", &Order::subtotal_cents).doc("Before discounts."),
      field("discount", &Order::discount).doc("The order-level discount, if any."),
      field("discountCents", &Order::discount_cents).doc("All discounts (item + order)."),
      field("taxCents", &Order::tax_cents), field("totalCents", &Order::total_cents),
      field("taxInclusive", &Order::tax_inclusive), field("taxes", &Order::taxes),
      field("paidCents", &Order::paid_cents).doc("Payments minus refunds (tips excluded)."),
      field("refundedCents", &Order::refunded_cents),
      field("balanceCents", &Order::balance_cents)
          .doc("What is still owed (`total − paid` while open, 0 once closed)."),
      field("tipCents", &Order::tip_cents).doc("Tips on top of the total."),
      field("payments", &Order::payments), field("createdAt", &Order::created_at),
      field("updatedAt", &Order::updated_at), field("closedAt", &Order::closed_at),
      field("voidReason", &Order::void_reason),
      field("mergedInto", &Order::merged_into).doc("`merged`: the order its lines went to."),
      field("channel", &Order::channel).doc("Where it came from: `pos` or `kelpo_online`."),
      field("scheduledFor", &Order::scheduled_for)
          .doc("When it must be ready (ms), for orders placed ahead; `null` = now."));
}

}  // namespace kelpo::core

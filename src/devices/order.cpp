#include "devices/order.hpp"

#include "core/json/write.hpp"
#include "core/orders/order_records.hpp"

namespace kelpo::devices {

PrintOrder to_print_order(const core::Order& order) {
  PrintOrder out;
  out.number = order.number;
  out.type = std::string(core::json::to_text(order.type));
  out.status = std::string(core::json::to_text(order.status));
  out.table_name = order.table_name;
  out.covers = order.covers;
  out.customer_name = order.customer.name;
  out.customer_phone = order.customer.phone;
  out.customer_address = order.customer.address;
  out.notes = order.notes;
  out.staff_name = order.staff_name;
  out.subtotal_cents = order.subtotal_cents;
  out.discount_cents = order.discount_cents;
  out.discount = order.discount;
  out.total_cents = order.total_cents;
  out.balance_cents = order.balance_cents;
  out.tax_inclusive = order.tax_inclusive;
  out.closed_at = order.closed_at;
  for (const core::TaxLine& tax : order.taxes) {
    out.taxes.push_back({.name = tax.name, .rate_bp = tax.rate_bp, .tax_cents = tax.tax_cents});
  }
  for (const core::Payment& payment : order.payments) {
    out.payments.push_back({.cash = payment.method == core::Method::Cash,
                            .amount_cents = payment.amount_cents,
                            .tip_cents = payment.tip_cents,
                            .tendered_cents = payment.tendered_cents,
                            .change_cents = payment.change_cents,
                            .refunded_cents = payment.refunded_cents});
  }
  for (const core::OrderItem& item : order.items) {
    PrintItem line{.id = item.id,
                   .name = item.name,
                   .quantity = item.quantity,
                   .subtotal_cents = item.subtotal_cents,
                   .discount = item.discount,
                   .notes = item.notes,
                   .sent_at = item.sent_at,
                   .voided_at = item.voided_at};
    for (const core::QuotedModifier& modifier : item.modifiers) {
      line.modifiers.push_back(modifier.name);
    }
    for (const core::QuotedIngredient& change : item.ingredients) {
      line.changes.push_back(
          {.ingredient_name = change.name, .removed = change.change == core::Change::Remove});
    }
    out.items.push_back(std::move(line));
  }
  return out;
}

}  // namespace kelpo::devices

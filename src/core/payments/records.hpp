#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/orders/sale_enums.hpp"

// Request bodies that take money for an order or give it back, and that void items.
namespace kelpo::core {

// POST /orders/{id}/payments: one tender toward the order's balance.
struct PaymentInput {
  Method method = Method::Cash;
  std::optional<std::int64_t> amount_cents;    // none: the balance, or the sum of `item_ids`
  std::vector<std::string> item_ids;           // split by item; empty ties it to no item
  std::optional<std::int64_t> tendered_cents;  // none: exact cash
  std::int64_t tip_cents = 0;
  std::optional<std::string> reference;  // card authorization or last digits
  bool confirm_low_stock = false;

  bool operator==(const PaymentInput&) const = default;
};

constexpr auto describe(json::For<PaymentInput>) {
  using json::field;
  return json::record<PaymentInput>(
             "PaymentInput", field("method", &PaymentInput::method),
             field("amountCents", &PaymentInput::amount_cents)
                 .doc("Applied to the balance, tip excluded. Omit to pay the whole balance,\n"
                      "or send `itemIds` instead to pay for those items (split by item)."),
             field("itemIds", &PaymentInput::item_ids).defaulted(),
             field("tenderedCents", &PaymentInput::tendered_cents)
                 .doc("Cash handed over; must cover amount + tip. Omit for exact cash."),
             field("tipCents", &PaymentInput::tip_cents).defaulted(),
             field("reference", &PaymentInput::reference)
                 .doc("Card authorization or last digits, as printed by the terminal."),
             field("confirmLowStock", &PaymentInput::confirm_low_stock)
                 .defaulted()
                 .doc("Closing the order deducts stock: the cashier saw the \"running low\"\n"
                      "warning and wants to sell anyway."))
      .doc("One tender toward an order's balance.");
}

// POST /payments/{id}/refunds. No amount refunds everything not yet refunded.
struct RefundInput {
  std::optional<std::int64_t> amount_cents;
  std::string reason;

  bool operator==(const RefundInput&) const = default;
};

constexpr auto describe(json::For<RefundInput>) {
  using json::field;
  return json::record<RefundInput>(
             "RefundInput",
             field("amountCents", &RefundInput::amount_cents)
                 .doc("Omit to refund everything not yet refunded on this payment."),
             field("reason", &RefundInput::reason))
      .doc("Gives money back on a payment (manager approval for cashiers).");
}

}  // namespace kelpo::core

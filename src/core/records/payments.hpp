#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/enums.hpp"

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
};

// POST /payments/{id}/refunds. No amount refunds everything not yet refunded.
struct RefundInput {
  std::optional<std::int64_t> amount_cents;
  std::string reason;
};

// POST /orders/{id}/items/{itemId}/void and POST /orders/{id}/void.
struct VoidInput {
  std::string reason;
  std::optional<bool> was_made;  // none: the inventory settings decide
};

}  // namespace kelpo::core

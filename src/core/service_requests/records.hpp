#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/enums.hpp"
#include "core/json/record.hpp"
#include "core/orders/cart.hpp"
#include "core/kitchen/board_records.hpp"

namespace kelpo::core {

// POST /service-requests: a guest's order, call for a waiter, or request for the bill.
struct ServiceRequestInput {
  ServiceKind kind = ServiceKind::Call;
  std::vector<CartLine> lines;  // `order` only
  std::optional<std::string> table_id;
  std::optional<std::string> note;
  std::optional<std::int64_t> covers;  // `order` only

  bool operator==(const ServiceRequestInput&) const = default;
};

constexpr auto describe(json::For<ServiceRequestInput>) {
  using json::field;
  return json::record<ServiceRequestInput>(
      "ServiceRequestInput", field("kind", &ServiceRequestInput::kind),
      field("lines", &ServiceRequestInput::lines).defaulted(),
      field("tableId", &ServiceRequestInput::table_id), field("note", &ServiceRequestInput::note),
      field("covers", &ServiceRequestInput::covers).tail_ok());
}

// One dish of a guest's order request as priced, ready to show on a staff screen. The array form
// holds all six members: `notes` may be null there but not left off.
struct RequestItem {
  std::string product_id;
  std::string name;
  std::int64_t quantity = 0;
  std::vector<std::string> modifiers;  // the size, then the picked options, as display names
  std::vector<QuotedIngredient> ingredients;
  std::optional<std::string> notes;

  bool operator==(const RequestItem&) const = default;
};

constexpr auto describe(json::For<RequestItem>) {
  using json::field;
  return json::record<RequestItem>(
      "RequestItem", field("productId", &RequestItem::product_id),
      field("name", &RequestItem::name), field("quantity", &RequestItem::quantity),
      field("modifiers", &RequestItem::modifiers), field("ingredients", &RequestItem::ingredients),
      field("notes", &RequestItem::notes));
}

}  // namespace kelpo::core

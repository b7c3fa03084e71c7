#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/kitchen/board_records.hpp"
#include "core/orders/cart.hpp"
#include "core/orders/quote_records.hpp"
#include "core/service_requests/service_enums.hpp"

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
             field("lines", &ServiceRequestInput::lines)
                 .defaulted()
                 .doc("`order` only: what the guest chose, as on the register."),
             field("tableId", &ServiceRequestInput::table_id)
                 .doc("Staff only: which table. A tablet always asks for its own table\n"
                      "(a different `tableId` is refused)."),
             field("note", &ServiceRequestInput::note).doc("Optional, e.g. \"Somos 4\"."),
             field("covers", &ServiceRequestInput::covers)
                 .tail_ok()
                 .doc("`order` only, optional: how many people (1\u201350). The order that\n"
                      "accepting it opens at the table starts with this many covers."))
      .doc("`POST /service-requests`.");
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
             field("modifiers", &RequestItem::modifiers),
             field("ingredients", &RequestItem::ingredients), field("notes", &RequestItem::notes))
      .doc("One dish in an order request, ready to show (\"2 \u00d7 Huevos, Sin cebolla\").");
}

// A guest's (or a waiter's) request for a table, as the API answers it and the events carry it.
// Every member is always written, a missing value as null.
struct ServiceRequest {
  std::string id;
  std::string table_id;
  std::string table_name;
  ServiceKind kind = ServiceKind::Call;
  std::vector<CartLine> lines;
  std::vector<RequestItem> items;
  std::optional<std::string> note;
  std::optional<std::int64_t> covers;
  ServiceStatus status = ServiceStatus::Pending;
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> order_id;
  bool sent = false;
  std::int64_t created_at = 0;  // Unix ms
  std::optional<std::int64_t> handled_at;
  std::optional<std::string> handled_by;
  std::optional<std::string> handled_by_name;

  bool operator==(const ServiceRequest&) const = default;
};

constexpr auto describe(json::For<ServiceRequest>) {
  using json::field;
  using R = ServiceRequest;
  return json::record<R>(
      "ServiceRequest", field("id", &R::id), field("tableId", &R::table_id),
      field("tableName", &R::table_name), field("kind", &R::kind),
      field("lines", &R::lines).doc("`order`: the lines as sent (empty otherwise)."),
      field("items", &R::items).doc("`order`: the same lines with names, for showing."),
      field("note", &R::note),
      field("covers", &R::covers).doc("`order`: how many people, if the guest said."),
      field("status", &R::status),
      field("deviceId", &R::device_id).doc("The tablet that asked (`null` when staff created it)."),
      field("deviceName", &R::device_name),
      field("orderId", &R::order_id)
          .doc("`order`, once accepted: the table's order the lines went to."),
      field("sent", &R::sent).doc("`order`, once accepted: the lines went to the kitchen too."),
      field("createdAt", &R::created_at), field("handledAt", &R::handled_at),
      field("handledBy", &R::handled_by)
          .doc("Staff who accepted or dismissed it (`null` if automatic)."),
      field("handledByName", &R::handled_by_name));
}

}  // namespace kelpo::core

#include "hub/realtime/alert.hpp"

#include <limits>

namespace kelpo::hub::realtime {

std::string_view alert_kind_text(AlertKind kind) {
  switch (kind) {
    case AlertKind::ready:
      return "ready";
    case AlertKind::call:
      return "call";
    case AlertKind::bill:
      return "bill";
    case AlertKind::tablet_order:
      return "tablet_order";
    case AlertKind::online_order:
      return "online_order";
  }
  return "ready";
}

std::optional<std::string> payload_text(const json::Json& payload, std::string_view key) {
  if (!payload.is_object()) return std::nullopt;
  const json::Json* member = payload.find(key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->as_string();
}

std::optional<AlertItem> payload_item(const json::Json& element) {
  auto name = payload_text(element, "name");
  if (!name) return std::nullopt;
  AlertItem item{std::move(*name), 1};
  const json::Json* quantity = element.find("quantity");
  if (quantity != nullptr) {
    if (quantity->kind() == json::Json::Kind::signed_integer) {
      item.quantity = quantity->as_signed();
    } else if (quantity->kind() == json::Json::Kind::unsigned_integer &&
               quantity->as_unsigned() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      item.quantity = static_cast<std::int64_t>(quantity->as_unsigned());
    }
  }
  return item;
}

std::vector<AlertItem> payload_items(const json::Json& payload) {
  std::vector<AlertItem> items;
  if (!payload.is_object()) return items;
  const json::Json* list = payload.find("items");
  if (list == nullptr || !list->is_array()) return items;
  for (const auto& element : list->as_array()) {
    if (auto item = payload_item(element)) items.push_back(std::move(*item));
  }
  return items;
}

std::optional<Alert> alert_from_event(std::string_view type, const json::Json& payload,
                                      std::int64_t created_at) {
  Alert alert;
  alert.at = created_at;
  if (type == "service_request.created") {
    const auto kind = payload_text(payload, "kind");
    if (kind == "order") {
      alert.kind = AlertKind::tablet_order;
    } else if (kind == "call") {
      alert.kind = AlertKind::call;
    } else if (kind == "bill") {
      alert.kind = AlertKind::bill;
    } else {
      return std::nullopt;
    }
    alert.order_id = payload_text(payload, "orderId");
    alert.table_id = payload_text(payload, "tableId");
    alert.table_name = payload_text(payload, "tableName");
    alert.request_id = payload_text(payload, "id");
    alert.owner_staff_id = payload_text(payload, "ownerStaffId");
    alert.items = payload_items(payload);
    return alert;
  }
  if (type == "online_order.received") {
    alert.kind = AlertKind::online_order;
    alert.order_id = payload_text(payload, "id");
    alert.order_number = payload_text(payload, "number");
    alert.items = payload_items(payload);
    return alert;
  }
  if (type == "kitchen.item_status") {
    if (payload_text(payload, "status") != "ready") return std::nullopt;
    alert.items = payload_items(payload);
    if (alert.items.empty()) return std::nullopt;
    alert.kind = AlertKind::ready;
    alert.order_id = payload_text(payload, "orderId");
    alert.order_number = payload_text(payload, "number");
    alert.table_id = payload_text(payload, "tableId");
    alert.table_name = payload_text(payload, "tableName");
    alert.owner_staff_id = payload_text(payload, "staffId");
    return alert;
  }
  return std::nullopt;
}

json::Json alert_json(const Alert& alert) {
  auto text = [](const std::optional<std::string>& value) {
    return value ? json::Json(*value) : json::Json(nullptr);
  };
  json::Array items;
  for (const auto& item : alert.items) {
    json::Object object;
    object.set("name", item.name);
    object.set("quantity", item.quantity);
    items.emplace_back(std::move(object));
  }
  json::Object object;  // members come out sorted by name
  object.set("at", alert.at);
  object.set("items", std::move(items));
  object.set("kind", std::string(alert_kind_text(alert.kind)));
  object.set("orderId", text(alert.order_id));
  object.set("orderNumber", text(alert.order_number));
  object.set("ownerStaffId", text(alert.owner_staff_id));
  object.set("requestId", text(alert.request_id));
  object.set("tableId", text(alert.table_id));
  object.set("tableName", text(alert.table_name));
  return object;
}

}  // namespace kelpo::hub::realtime

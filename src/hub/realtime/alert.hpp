#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

// Staff alerts carried by realtime event frames: a dish is ready, a guest calls or asks for the
// bill, a table tablet or an online customer orders. Built from the event's payload by readers
// that never fail: a member of the wrong kind reads as absent.
namespace kelpo::hub::realtime {

namespace json = core::json;

struct AlertItem {
  std::string name;
  std::int64_t quantity = 1;
  bool operator==(const AlertItem&) const = default;
};

enum class AlertKind { ready, call, bill, tablet_order, online_order };
std::string_view alert_kind_text(AlertKind kind);

struct Alert {
  AlertKind kind = AlertKind::ready;
  std::optional<std::string> order_id;
  std::optional<std::string> order_number;
  std::optional<std::string> table_id;
  std::optional<std::string> table_name;
  std::optional<std::string> request_id;
  std::optional<std::string> owner_staff_id;
  std::vector<AlertItem> items;
  std::int64_t at = 0;  // the event's created_at
  bool operator==(const Alert&) const = default;
};

// The text of member `key` when the payload is an object holding a JSON string there.
std::optional<std::string> payload_text(const json::Json& payload, std::string_view key);
// The readable elements of the payload's `items` array, in order; empty when there is none.
std::vector<AlertItem> payload_items(const json::Json& payload);
// One element: an object with a string `name`; `quantity` when it is an integer within the
// signed 64-bit range, else 1.
std::optional<AlertItem> payload_item(const json::Json& element);

// The alert an event raises, if any: only service_request.created (kind order, call or bill),
// online_order.received and kitchen.item_status (status ready with at least one item) do.
std::optional<Alert> alert_from_event(std::string_view type, const json::Json& payload,
                                      std::int64_t created_at);

// All nine members always present; absent texts as null.
json::Json alert_json(const Alert& alert);

}  // namespace kelpo::hub::realtime

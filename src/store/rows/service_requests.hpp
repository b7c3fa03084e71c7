#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One row of the shared service request query, with the current names of its table, its tablet
// and the staff member who handled it.
namespace kelpo::store {

struct ServiceRequestRow {
  std::string id;
  std::string table_id;
  std::string table_name;
  std::string kind;   // ServiceKind text
  std::string lines;  // JSON text of the cart lines as sent
  std::string items;  // JSON text of the display items
  std::optional<std::string> note;
  std::optional<std::int64_t> covers;
  std::string status;  // ServiceStatus text
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> order_id;
  bool sent = false;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> handled_at;
  std::optional<std::string> handled_by;
  std::optional<std::string> handled_by_name;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("table_id", r.table_id);
    visit("table_name", r.table_name);
    visit("kind", r.kind);
    visit("lines", r.lines);
    visit("items", r.items);
    visit("note", r.note);
    visit("covers", r.covers);
    visit("status", r.status);
    visit("device_id", r.device_id);
    visit("device_name", r.device_name);
    visit("order_id", r.order_id);
    visit("sent", r.sent);
    visit("created_at", r.created_at);
    visit("handled_at", r.handled_at);
    visit("handled_by", r.handled_by);
    visit("handled_by_name", r.handled_by_name);
  }
};

}  // namespace kelpo::store

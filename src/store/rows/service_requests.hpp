#pragma once

#include <string>

#include "core/service_requests/records.hpp"

// One row of the shared service request query, with the current names of its table, its tablet
// and the staff member who handled it.
namespace kelpo::store {

struct ServiceRequestRow {
  core::ServiceRequest request;
  std::string kind;    // ServiceKind text
  std::string lines;   // JSON text of the cart lines as sent
  std::string items;   // JSON text of the display items
  std::string status;  // ServiceStatus text

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.request.id);
    visit("table_id", r.request.table_id);
    visit("table_name", r.request.table_name);
    visit("kind", r.kind);
    visit("lines", r.lines);
    visit("items", r.items);
    visit("note", r.request.note);
    visit("covers", r.request.covers);
    visit("status", r.status);
    visit("device_id", r.request.device_id);
    visit("device_name", r.request.device_name);
    visit("order_id", r.request.order_id);
    visit("sent", r.request.sent);
    visit("created_at", r.request.created_at);
    visit("handled_at", r.request.handled_at);
    visit("handled_by", r.request.handled_by);
    visit("handled_by_name", r.request.handled_by_name);
  }

  // The request with its kind, status and both lists read from their texts; a list whose text
  // does not read is empty (store/service_requests/service_requests.cpp).
  core::ServiceRequest record() &&;
};

}  // namespace kelpo::store

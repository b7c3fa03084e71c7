#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/kitchen/board_records.hpp"
#include "core/kitchen/kitchen_status.hpp"
#include "core/orders/order_enums.hpp"
#include "core/stored_enum.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// One sent order line as the station screens show it, with its order, table and station: the
// line reads into its board item and the rest into the ticket it was sent on. What is stored as
// text or follows from other columns is filled by `item_record()` and `ticket_record()`.
struct KitchenItemRow {
  core::KitchenItem item;                     // its modifiers and ingredients are read apart
  core::Ticket ticket;                        // without its key, items and done time
  std::optional<std::string> kitchen_status;  // KitchenStatus text
  std::optional<std::int64_t> kitchen_status_at;
  std::optional<std::int64_t> voided_at;
  std::string order_type;          // OrderType text
  std::int64_t first_sent_at = 0;  // when the order's first ticket went out

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.item.id);
    visit("order_id", r.ticket.order_id);
    visit("name_snapshot", r.item.name);
    visit("quantity", r.item.quantity);
    visit("notes", r.item.notes);
    visit("kitchen_status", r.kitchen_status);
    visit("kitchen_status_at", r.kitchen_status_at);
    visit("station_id", r.ticket.station_id);
    visit("sent_at", r.ticket.sent_at);
    visit("voided_at", r.voided_at);
    visit("number", r.ticket.number);
    visit("order_type", r.order_type);
    visit("table_name", r.ticket.table_name);
    visit("customer_name", r.ticket.customer_name);
    visit("covers", r.ticket.covers);
    visit("order_notes", r.ticket.order_notes);
    visit("station_name", r.ticket.station_name);
    visit("first_sent_at", r.first_sent_at);
  }

  // "orderId:stationId:sentAt", the same for every line of one send.
  std::string ticket_key() const {
    return ticket.order_id + ":" + ticket.station_id.value_or("-") + ":" +
           std::to_string(ticket.sent_at);
  }

  // The ticket this line was sent on, keyed, without items; `added` when it was not the order's
  // first send.
  core::Ticket ticket_record() const {
    core::Ticket head = ticket;
    head.key = ticket_key();
    head.type = core::read_stored<core::OrderType>(order_type);
    head.added = first_sent_at < ticket.sent_at;
    return head;
  }

  // The line; a line without a status reads as new, and one cancelled after its send as voided.
  core::KitchenItem item_record() && {
    item.status = kitchen_status ? core::read_stored<core::KitchenStatus>(*kitchen_status)
                                 : core::KitchenStatus::New;
    item.voided = voided_at.has_value();
    return std::move(item);
  }
};

namespace kitchen {

// The lines sent at or after ?1, of the station ?2 or, with ?2 NULL, of every station.
inline constexpr std::string_view kKitchenItems =
    "SELECT i.id, i.order_id, i.name_snapshot, i.quantity, i.notes, i.kitchen_status,\n"
    "       i.kitchen_status_at, i.station_id, i.sent_at, i.voided_at,\n"
    "       o.number, o.type AS order_type, t.name AS table_name, o.customer_name, o.covers,\n"
    "       o.notes AS order_notes, s.name AS station_name,\n"
    "       (SELECT MIN(f.sent_at) FROM order_item f WHERE f.order_id = i.order_id)\n"
    "         AS first_sent_at\n"
    "  FROM order_item i\n"
    "  JOIN orders o ON o.id = i.order_id\n"
    "  LEFT JOIN dining_table t ON t.id = o.table_id\n"
    "  LEFT JOIN station s ON s.id = i.station_id\n"
    " WHERE i.sent_at IS NOT NULL AND i.sent_at >= ?1\n"
    "   AND (?2 IS NULL OR i.station_id = ?2)\n"
    " ORDER BY i.sent_at, i.order_id, i.sort, i.rowid";

}  // namespace kitchen
}  // namespace kelpo::store

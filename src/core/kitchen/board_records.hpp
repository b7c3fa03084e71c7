#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/kitchen/kitchen_status.hpp"
#include "core/orders/order_enums.hpp"
#include "core/orders/quote_records.hpp"

// What a station screen shows: tickets (one send of one order to one station) and their items.
namespace kelpo::core {

// One item of a ticket as the kitchen sees it.
struct KitchenItem {
  std::string id;
  std::string name;
  std::int64_t quantity = 0;
  std::vector<std::string> modifiers;
  std::vector<QuotedIngredient> ingredients;
  std::optional<std::string> notes;
  KitchenStatus status = KitchenStatus::New;
  bool voided = false;  // cancelled after it was sent: shown struck through until bumped

  bool operator==(const KitchenItem&) const = default;
};

constexpr auto describe(json::For<KitchenItem>) {
  using json::field;
  return json::record<KitchenItem>(
      "KitchenItem", field("id", &KitchenItem::id), field("name", &KitchenItem::name),
      field("quantity", &KitchenItem::quantity),
      field("modifiers", &KitchenItem::modifiers)
          .doc("Chosen modifier names, e.g. \"T\u00e9rmino medio\"."),
      field("ingredients", &KitchenItem::ingredients).doc("Sin / Extra changes."),
      field("notes", &KitchenItem::notes), field("status", &KitchenItem::status),
      field("voided", &KitchenItem::voided)
          .doc("Cancelled after it was sent: shown struck through until bumped."));
}

// One send of one order to one station.
struct Ticket {
  std::string key;  // orderId:stationId:sentAt, stable across refreshes
  std::string order_id;
  std::string number;
  OrderType type = OrderType::Takeout;
  std::optional<std::string> table_name;
  std::optional<std::string> customer_name;
  std::optional<std::int64_t> covers;
  std::optional<std::string> order_notes;
  std::optional<std::string> station_id;
  std::optional<std::string> station_name;
  std::int64_t sent_at = 0;  // Unix ms
  bool added = false;        // not the order's first send
  std::vector<KitchenItem> items;
  std::optional<std::int64_t> done_at;  // Unix ms the last item was marked ready

  bool operator==(const Ticket&) const = default;
};

constexpr auto describe(json::For<Ticket>) {
  using json::field;
  return json::record<Ticket>(
             "Ticket",
             field("key", &Ticket::key).doc("`orderId:stationId:sentAt`, stable across refreshes."),
             field("orderId", &Ticket::order_id), field("number", &Ticket::number),
             field("type", &Ticket::type), field("tableName", &Ticket::table_name),
             field("customerName", &Ticket::customer_name), field("covers", &Ticket::covers),
             field("orderNotes", &Ticket::order_notes).doc("The order's notes for the kitchen."),
             field("stationId", &Ticket::station_id), field("stationName", &Ticket::station_name),
             field("sentAt", &Ticket::sent_at),
             field("added", &Ticket::added).doc("Not the order's first send (\"Agregado\")."),
             field("items", &Ticket::items),
             field("doneAt", &Ticket::done_at)
                 .doc("When the last item was marked ready, for tickets that are done."))
      .doc("One send of one order to one station.");
}

struct KitchenBoard {
  std::vector<Ticket> active;  // oldest first
  std::vector<Ticket> done;    // bumped in the last 30 minutes, newest first, for recall

  bool operator==(const KitchenBoard&) const = default;
};

constexpr auto describe(json::For<KitchenBoard>) {
  using json::field;
  return json::record<KitchenBoard>(
      "KitchenBoard", field("active", &KitchenBoard::active).doc("Oldest first."),
      field("done", &KitchenBoard::done)
          .doc("Bumped in the last 30 minutes, newest first, for recall."));
}

}  // namespace kelpo::core

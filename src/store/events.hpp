#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"
#include "store/event_types.hpp"
#include "store/store.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

// What a writer hands to events::append. The entity comes from the type's catalogue entry.
// `payload` is the compact JSON text of the payload value (members in byte order of names).
struct NewEvent {
  EventType type;
  std::string_view entity_id;
  std::string payload;
  std::optional<std::string_view> device_id = std::nullopt;
  std::optional<std::string_view> staff_id = std::nullopt;
};

// One stored event as the log hands it out. `type` and `entity` are the stored texts.
struct Event {
  std::int64_t seq = 0;
  std::string id;
  std::string type;
  std::string entity;
  std::string entity_id;
  std::string payload;  // JSON text
  std::optional<std::string> device_id;
  std::optional<std::string> staff_id;
  std::int64_t created_at = 0;

  static db::Result<Event> from_row(const db::Row& row);
};

namespace events {

// Appends `event` on the writer's open transaction, after the statements whose effect it
// records; the writer commits. Answers the stored event with its new sequence number.
//   KELPO_TRY(events::append(tx, {.type = EventType::OrderSent, .entity_id = id,
//                                 .payload = payload_text, .staff_id = staff}));
StoreResult<Event> append(db::Connection& connection, NewEvent event);

// The events after `after`, in increasing sequence order, at most `limit` of them.
StoreResult<std::vector<Event>> since(const Store& store, std::int64_t after, std::int64_t limit);
StoreResult<std::vector<Event>> since(db::Connection& connection, std::int64_t after,
                                      std::int64_t limit);

// The newest sequence number; 0 for an empty log.
StoreResult<std::int64_t> latest_seq(const Store& store);
StoreResult<std::int64_t> latest_seq(db::Connection& connection);

}  // namespace events
}  // namespace kelpo::store

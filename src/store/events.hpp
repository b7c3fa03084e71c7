#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "store/db/transaction.hpp"
#include "store/event_type.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

// The payload of a new event: a JSON value, or a record taken in its value form. Either way
// every object lists its members in byte order of their names, as the log stores them.
class EventPayload {
 public:
  EventPayload(core::json::Json value) : value_(std::move(value)) {}
  template <core::json::RecordType T>
  EventPayload(const T& record) : value_(core::json::to_json(record)) {}

  const core::json::Json& value() const& { return value_; }
  core::json::Json&& value() && { return std::move(value_); }

 private:
  core::json::Json value_;
};

// A payload in the form the log stores it, made ahead of the write (events::render): its text
// and, for a type whose payloads are kept deflated, the stream.
struct RenderedPayload {
  std::string text;
  std::optional<std::vector<std::uint8_t>> deflated;
};

// What a writer hands to events::append. The entity comes from the type's catalogue entry.
// `rendered`, when given, is the payload as events::render made it for the same type: the
// append then stores it as it is, rendering nothing while the writer is held, and `payload` is
// only handed back in the answered event (a writer done with it gives the JSON null, so that
// the hold neither builds nor frees the payload's tree).
struct NewEvent {
  EventType type;
  std::string_view entity_id;
  EventPayload payload;
  std::optional<std::string_view> device_id = std::nullopt;
  std::optional<std::string_view> staff_id = std::nullopt;
  const RenderedPayload* rendered = nullptr;
};

// One stored event as the log hands it out. `type` and `entity` are the stored texts.
struct Event {
  std::int64_t seq = 0;
  std::string id;
  std::string type;
  std::string entity;
  std::string entity_id;
  core::json::Json payload;
  std::optional<std::string> device_id;
  std::optional<std::string> staff_id;
  std::int64_t created_at = 0;
};

namespace events {

// Appends `event` on the writer's open transaction, after the statements whose effect it
// records; the writer commits. Answers the stored event with its new sequence number.
//   KELPO_TRY(events::append(tx, {.type = EventType::OrderSent, .entity_id = order.id,
//                                 .payload = order, .staff_id = staff}));
StoreResult<Event> append(db::WriteTransaction& connection, NewEvent event);

// `payload` as an append of `type` stores it, for a writer that renders before it writes.
RenderedPayload render(EventType type, const core::json::Json& payload);

// The events after `after`, in increasing sequence order, at most `limit` of them, their
// payloads parsed. A payload that does not parse fails the whole read with the JSON error of
// "event payload".
StoreResult<std::vector<Event>> since(db::Connection& connection, std::int64_t after,
                                      std::int64_t limit);

// The newest sequence number; 0 for an empty log.
StoreResult<std::int64_t> latest_seq(db::Connection& connection);

}  // namespace events
}  // namespace kelpo::store

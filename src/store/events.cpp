#include "store/events.hpp"

#include <cstdint>
#include <vector>

#include "core/id.hpp"
#include "core/json/writer.hpp"
#include "store/deflate.hpp"
#include "store/event_catalogue.hpp"
#include "store/event_types.hpp"
#include "store/try.hpp"

namespace kelpo::store {
namespace events {
namespace {

// One row of `event` as stored, the payload still as text.
struct EventRow {
  std::int64_t seq = 0;
  std::string id;
  std::string type;
  std::string entity;
  std::string entity_id;
  std::string payload;
  std::optional<std::vector<std::uint8_t>> payload_deflated;
  std::optional<std::string> device_id;
  std::optional<std::string> staff_id;
  std::int64_t created_at = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("seq", r.seq);
    visit("id", r.id);
    visit("type", r.type);
    visit("entity", r.entity);
    visit("entity_id", r.entity_id);
    visit("payload", r.payload);
    visit("payload_deflated", r.payload_deflated);
    visit("device_id", r.device_id);
    visit("staff_id", r.staff_id);
    visit("created_at", r.created_at);
  }
};

constexpr std::string_view kSince =
    "SELECT seq, id, type, entity, entity_id, payload, payload_deflated, device_id, staff_id,\n"
    "       created_at\n"
    "         FROM event WHERE seq > ? ORDER BY seq LIMIT ?";

StoreResult<std::vector<Event>> read_since(db::Query query) {
  KELPO_TRY_ASSIGN(auto rows, query.fetch_all<EventRow>());
  std::vector<Event> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    if (row.payload_deflated) {
      auto inflated = deflate::inflate(*row.payload_deflated);
      if (!inflated) return std::unexpected(StoreError::json("event payload", "not a zlib stream"));
      row.payload = std::move(*inflated);
    }
    auto payload = core::json::parse(row.payload);
    if (!payload) return std::unexpected(StoreError::json("event payload", payload.error().text()));
    out.push_back(Event{.seq = row.seq,
                        .id = std::move(row.id),
                        .type = std::move(row.type),
                        .entity = std::move(row.entity),
                        .entity_id = std::move(row.entity_id),
                        .payload = std::move(*payload),
                        .device_id = std::move(row.device_id),
                        .staff_id = std::move(row.staff_id),
                        .created_at = row.created_at});
  }
  return out;
}

// The types whose payload is a whole order: they are most of the log's bytes, and read back only
// through `since`, so they are stored deflated (about a third of their text).
bool stored_deflated(EventType type) {
  switch (type) {
    case EventType::OrderCreated:
    case EventType::OrderUpdated:
    case EventType::OrderMerged:
    case EventType::OrderSent:
    case EventType::OrderPaid:
    case EventType::OrderRefunded:
    case EventType::OrderVoided:
      return true;
    default:
      return false;
  }
}

}  // namespace

RenderedPayload render(EventType type, const core::json::Json& payload) {
  RenderedPayload rendered{.text = core::json::to_compact(payload), .deflated = std::nullopt};
  if (stored_deflated(type)) rendered.deflated = deflate::compress(rendered.text);
  return rendered;
}

StoreResult<Event> append(db::WriteTransaction& connection, NewEvent event) {
  std::string id = core::id::new_id();
  const std::int64_t now = core::id::now_ms();
  const std::string_view type = type_text(event.type);
  const std::string_view entity = entity_of(event.type);
  std::optional<RenderedPayload> rendered_here;
  if (event.rendered == nullptr) rendered_here = render(event.type, event.payload.value());
  const RenderedPayload& rendered = event.rendered ? *event.rendered : *rendered_here;
  KELPO_TRY_ASSIGN(
      const std::int64_t seq,
      connection
          .query("INSERT INTO event (id, type, entity, entity_id, payload, payload_deflated,\n"
                 "                   device_id, staff_id, created_at)\n"
                 "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
                 "         RETURNING seq",
                 id, type, entity, event.entity_id,
                 rendered.deflated ? std::string_view("null") : std::string_view(rendered.text),
                 rendered.deflated, event.device_id, event.staff_id, now)
          .fetch_scalar<std::int64_t>());

  Event stored;
  stored.seq = seq;
  stored.id = std::move(id);
  stored.type = std::string(type);
  stored.entity = std::string(entity);
  stored.entity_id = std::string(event.entity_id);
  stored.payload = std::move(event.payload).value();
  if (event.device_id) stored.device_id = std::string(*event.device_id);
  if (event.staff_id) stored.staff_id = std::string(*event.staff_id);
  stored.created_at = now;
  return stored;
}

StoreResult<std::vector<Event>> since(db::Connection& connection, std::int64_t after,
                                      std::int64_t limit) {
  return read_since(connection.query(kSince, after, limit));
}

StoreResult<std::int64_t> latest_seq(db::Connection& connection) {
  return connection.query("SELECT COALESCE(MAX(seq), 0) FROM event").fetch_scalar<std::int64_t>();
}

}  // namespace events
}  // namespace kelpo::store

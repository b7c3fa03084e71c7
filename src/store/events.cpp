#include "store/events.hpp"

#include "store/stamp.hpp"

namespace kelpo::store {

db::Result<Event> Event::from_row(const db::Row& row) {
  Event e;
  return db::RowReader(row)
      .field("seq", e.seq)
      .field("id", e.id)
      .field("type", e.type)
      .field("entity", e.entity)
      .field("entity_id", e.entity_id)
      .field("payload", e.payload)
      .field("device_id", e.device_id)
      .field("staff_id", e.staff_id)
      .field("created_at", e.created_at)
      .finish(std::move(e));
}

namespace events {
namespace {

constexpr std::string_view kSince =
    "SELECT seq, id, type, entity, entity_id, payload, device_id, staff_id, created_at,\n"
    "       json_valid(payload) AS payload_valid\n"
    "         FROM event WHERE seq > ? ORDER BY seq LIMIT ?";

struct CheckedEvent {
  Event event;
  bool payload_valid = false;
};

db::Result<CheckedEvent> checked_from_row(const db::Row& row) {
  auto event = Event::from_row(row);
  if (!event) return std::unexpected(std::move(event).error());
  CheckedEvent checked{std::move(*event)};
  return db::RowReader(row)
      .field("payload_valid", checked.payload_valid)
      .finish(std::move(checked));
}

StoreResult<std::vector<Event>> read_since(db::Query query) {
  auto rows = query.fetch_all(checked_from_row);
  if (!rows) return std::unexpected(std::move(rows).error());
  std::vector<Event> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    // The table's CHECK keeps invalid JSON out; only an edit from outside gets here.
    if (!row.payload_valid)
      return std::unexpected(StoreError::json("event payload", "malformed JSON"));
    out.push_back(std::move(row.event));
  }
  return out;
}

}  // namespace

StoreResult<Event> append(db::Connection& connection, NewEvent event) {
  std::string id = stamp::new_id();
  const std::int64_t now = stamp::now_ms();
  const std::string_view type = type_text(event.type);
  const std::string_view entity = entity_of(event.type);
  auto seq = connection
                 .query(
                     "INSERT INTO event (id, type, entity, entity_id, payload, device_id, "
                     "staff_id, created_at)\n"
                     "         VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
                     "         RETURNING seq",
                     id, type, entity, event.entity_id, event.payload, event.device_id,
                     event.staff_id, now)
                 .fetch_scalar<std::int64_t>();
  if (!seq) return std::unexpected(std::move(seq).error());

  Event stored;
  stored.seq = *seq;
  stored.id = std::move(id);
  stored.type = std::string(type);
  stored.entity = std::string(entity);
  stored.entity_id = std::string(event.entity_id);
  stored.payload = std::move(event.payload);
  if (event.device_id) stored.device_id = std::string(*event.device_id);
  if (event.staff_id) stored.staff_id = std::string(*event.staff_id);
  stored.created_at = now;
  return stored;
}

StoreResult<std::vector<Event>> since(const Store& store, std::int64_t after, std::int64_t limit) {
  return read_since(store.query(kSince, after, limit));
}

StoreResult<std::vector<Event>> since(db::Connection& connection, std::int64_t after,
                                      std::int64_t limit) {
  return read_since(connection.query(kSince, after, limit));
}

StoreResult<std::int64_t> latest_seq(const Store& store) {
  auto seq = store.query("SELECT COALESCE(MAX(seq), 0) FROM event").fetch_scalar<std::int64_t>();
  if (!seq) return std::unexpected(std::move(seq).error());
  return *seq;
}

StoreResult<std::int64_t> latest_seq(db::Connection& connection) {
  auto seq =
      connection.query("SELECT COALESCE(MAX(seq), 0) FROM event").fetch_scalar<std::int64_t>();
  if (!seq) return std::unexpected(std::move(seq).error());
  return *seq;
}

}  // namespace events
}  // namespace kelpo::store

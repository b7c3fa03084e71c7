#include "hub/realtime/scope.hpp"

#include <algorithm>

#include "store/store.hpp"

namespace kelpo::hub::realtime {

namespace {

std::expected<std::optional<std::string>, std::string> single_table_id(const store::Store& store,
                                                                       std::string_view sql,
                                                                       std::string_view id) {
  auto row = store.query(sql, id).fetch_optional_scalar<std::optional<std::string>>();
  if (!row) return std::unexpected(row.error().text());
  if (!*row) return std::nullopt;  // no such row
  return **row;
}

}  // namespace

TableLookups store_table_lookups(store::Store store) {
  TableLookups lookups;
  lookups.device_table = [store](std::string_view device_id) {
    return single_table_id(store, "SELECT table_id FROM device WHERE id = ?", device_id);
  };
  lookups.table_of_entity =
      [store](std::string_view entity,
              std::string_view id) -> std::expected<std::optional<std::string>, std::string> {
    if (entity == "order") {
      return single_table_id(store, "SELECT table_id FROM orders WHERE id = ?", id);
    }
    if (entity == "service_request") {
      return single_table_id(store, "SELECT table_id FROM service_request WHERE id = ?", id);
    }
    return std::nullopt;
  };
  return lookups;
}

std::optional<std::shared_ptr<const std::string>> scope_frame(SessionScope& scope,
                                                              const EventFrame& frame) {
  if (!scope.topics.empty() &&
      std::find(scope.topics.begin(), scope.topics.end(), frame.topic) == scope.topics.end()) {
    return std::nullopt;
  }
  if (!scope.tablet) return frame.json;

  auto& tablet = *scope.tablet;
  auto reduced = [&] { return std::make_shared<const std::string>(reduced_frame(frame)); };
  if (frame.entity == "device") {
    if (frame.entity_id != tablet.device_id) return std::nullopt;
    // The tablet's own record changed: it may serve another table from now on.
    auto table = scope.lookups.device_table(tablet.device_id);
    tablet.table_id = table ? *table : std::nullopt;
    return reduced();
  }
  if (frame.topic == "menu") return reduced();
  if (!tablet.table_id) return std::nullopt;
  if (frame.entity == "order" || frame.entity == "service_request") {
    auto table = scope.lookups.table_of_entity(frame.entity, frame.entity_id);
    if (table && *table && **table == *tablet.table_id) return reduced();
  }
  return std::nullopt;
}

}  // namespace kelpo::hub::realtime

#include "hub/realtime/services.hpp"

#include "core/id.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace kelpo::hub::realtime {

std::expected<std::string, std::string> read_or_create_hub_id(const store::Store& store) {
  auto stored = store.query("SELECT value FROM setting WHERE key = 'hub_id'")
                    .fetch_optional_scalar<std::string>();
  if (!stored) return std::unexpected(stored.error().text());
  if (*stored) {
    auto value = core::json::parse(**stored);
    if (!value) return std::unexpected("invalid JSON in setting: " + value.error().message);
    if (value->is_string()) return value->as_string();
  }
  const std::string id = core::id::new_id();
  auto written = store
                     .query(
                         "INSERT INTO setting (key, value) VALUES ('hub_id', ?) "
                         "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                         core::json::to_compact(core::json::Json(id)))
                     .execute();
  if (!written) return std::unexpected(written.error().text());
  return id;
}

Services store_services(store::Store store) {
  Services services;
  services.events = store_event_source(store);
  services.lookups = store_table_lookups(store);
  services.hub_id = [store] { return read_or_create_hub_id(store); };
  return services;
}

}  // namespace kelpo::hub::realtime

#include "hub/realtime/services.hpp"

#include "store/hub_identity.hpp"
#include "store/store.hpp"

namespace kelpo::hub::realtime {

Services store_services(store::Store store) {
  Services services;
  services.events = store_event_source(store);
  services.lookups = store_table_lookups(store);
  services.hub_id = [store]() -> std::expected<std::string, std::string> {
    auto connection = store.acquire();
    if (!connection) return std::unexpected(connection.error().text());
    auto id = store::devices::hub_id(connection->connection());
    if (!id) return std::unexpected(id.error().text());
    return *id;
  };
  return services;
}

}  // namespace kelpo::hub::realtime

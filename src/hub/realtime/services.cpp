#include "hub/realtime/services.hpp"

#include "store/made_hub_identity.hpp"
#include "store/store.hpp"

namespace kelpo::hub::realtime {

Services store_services(store::Store store) {
  Services services;
  services.events = store_event_source(store);
  services.lookups = store_table_lookups(store);
  services.hub_id = [store]() -> std::expected<std::string, std::string> {
    auto id = store::devices::made_hub_id(store);
    if (!id) return std::unexpected(id.error().text());
    return *id;
  };
  return services;
}

}  // namespace kelpo::hub::realtime

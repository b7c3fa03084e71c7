#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hub/api/current_device.hpp"
#include "hub/realtime/broadcast.hpp"
#include "hub/realtime/pump.hpp"
#include "hub/realtime/scope.hpp"

namespace kelpo::store {
class Store;
}

namespace kelpo::hub::realtime {

// What realtime sessions read besides the broadcast: the log, the hub id and the table lookups.
struct Services {
  EventSource events;
  TableLookups lookups;
  std::function<std::expected<std::string, std::string>()> hub_id;
};

Services store_services(store::Store store);

// How a hello's token is resolved: a paired device over the network, the hub's own interface
// (no device) with the local token on loopback, or nobody.
struct Caller {
  std::shared_ptr<const CurrentDevice> device;  // null for the hub's own interface
};
using ResolveCaller =
    std::function<std::optional<Caller>(std::string_view token, bool from_network)>;

}  // namespace kelpo::hub::realtime

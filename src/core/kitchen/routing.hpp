#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/kitchen/stations.hpp"

// Which work area gets a product's line when its order goes to the kitchen. Cart pricing, the
// kitchen send, the settling payment and online pre-orders all route through this one rule.
namespace kelpo::core::stations {

// The line goes to this station.
struct Direct {
  std::string station_id;
  bool operator==(const Direct&) const = default;
};
// The product's station is closed and reroutes: the line goes to the fallback.
struct Rerouted {
  std::string from;
  std::string to;
  bool operator==(const Rerouted&) const = default;
};
// The product's station is closed and hides its products: the line must not be taken.
struct Hidden {
  std::string station_id;
  bool operator==(const Hidden&) const = default;
};
// There is no fallback station: the line gets no station.
struct NoStation {
  bool operator==(const NoStation&) const = default;
};

using StationRoute = std::variant<Direct, Rerouted, Hidden, NoStation>;

// `stations` are the live stations in the store's list order. The product's own station wins
// over its category's; an id that names no live station goes to the fallback.
StationRoute resolve_route(std::optional<std::string_view> product_station_id,
                           std::optional<std::string_view> category_station_id,
                           std::span<const Station> stations);

}  // namespace kelpo::core::stations

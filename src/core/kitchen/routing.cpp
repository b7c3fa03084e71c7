#include "core/kitchen/routing.hpp"

#include <algorithm>

namespace kelpo::core::stations {

StationRoute resolve_route(std::optional<std::string_view> product_station_id,
                           std::optional<std::string_view> category_station_id,
                           std::span<const Station> stations) {
  const auto fallback =
      std::ranges::find_if(stations, [](const Station& s) { return s.is_fallback; });
  if (fallback == stations.end()) return NoStation{};

  const auto wanted = product_station_id ? product_station_id : category_station_id;
  auto target = fallback;
  if (wanted) {
    const auto named =
        std::ranges::find_if(stations, [&](const Station& s) { return s.id == *wanted; });
    if (named != stations.end()) target = named;
  }

  // The fallback always takes its lines, even when its stored state says closed.
  if (target->is_open || target == fallback) return Direct{target->id};
  if (target->when_closed == WhenClosed::Hide) return Hidden{target->id};
  return Rerouted{target->id, fallback->id};
}

}  // namespace kelpo::core::stations

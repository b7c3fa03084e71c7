#pragma once

#include <cstdint>

#include "core/devices/records.hpp"
#include "hub/realtime/realtime.hpp"
#include "hub/state.hpp"

namespace kelpo::hub::routes {

// A device counts as reachable this long after its last recorded request.
inline constexpr std::int64_t kOnlineWindowMs = 120'000;

// Sets `online`: a live realtime session, or a sighting less than kOnlineWindowMs before `now_ms`
// (a sighting in the future counts as recent). One clock reading serves a whole answer.
inline void set_online(const ServerState& hub, core::Device& device, std::int64_t now_ms) {
  device.online = hub.realtime->live.is_online(device.id) ||
                  (device.last_seen_at && now_ms - *device.last_seen_at < kOnlineWindowMs);
}

}  // namespace kelpo::hub::routes

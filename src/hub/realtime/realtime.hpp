#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hub/realtime/broadcast.hpp"
#include "hub/realtime/live_sessions.hpp"

namespace kelpo::hub::realtime {

// The hub's realtime member: the broadcast of event frames, the live-session registry, and the
// end of a revoked device's connections.
struct Realtime {
  std::shared_ptr<Broadcast> broadcast = Broadcast::create();
  LiveSessions live;
  // Ends the network connections that proved a device's token once its pairing is revoked (its
  // live sessions among them, after they have told it so); set by the hub's start while the
  // network listener is up, before it serves.
  std::function<void(const std::string& device)> end_connections;
};

std::shared_ptr<Realtime> new_broadcaster();

}  // namespace kelpo::hub::realtime

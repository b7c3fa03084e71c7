#pragma once

#include <memory>

#include "hub/realtime/broadcast.hpp"
#include "hub/realtime/live_sessions.hpp"

namespace kelpo::hub::realtime {

// The hub's realtime member: the broadcast of event frames and the live-session registry.
struct Realtime {
  std::shared_ptr<Broadcast> broadcast = Broadcast::create();
  LiveSessions live;
};

std::shared_ptr<Realtime> new_broadcaster();

}  // namespace kelpo::hub::realtime

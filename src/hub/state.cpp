#include "hub/state.hpp"

#include "core/staff/pin_attempts.hpp"
#include "core/staff/pin_hasher.hpp"
#include "devices/bluetooth/central.hpp"
#include "devices/bluetooth/pacer.hpp"
#include "devices/bluetooth/printers.hpp"
#include "hub/pairing/pairing_slot.hpp"
#include "hub/plugins/plugin.hpp"
#include "hub/realtime/realtime.hpp"
#include "hub/replay_key.hpp"

namespace kelpo::hub {

ServerState::ServerState()
    : replay_key(new_replay_key()),
      pin_hasher(std::make_shared<core::pin::Hasher>()),
      realtime(realtime::new_broadcaster()),
      plugins(std::make_shared<const plugins::PluginList>()),
      pairing(std::make_shared<PairingSlot>()),
      pin_attempts(std::make_shared<core::PinAttempts>()),
      bluetooth(std::make_shared<devices::bluetooth::Printers>(
          devices::bluetooth::no_central(), devices::bluetooth::system_pacer())) {}

ServerState::~ServerState() = default;

}  // namespace kelpo::hub

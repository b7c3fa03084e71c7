#include "store/startup_steps.hpp"

#include "store/kitchen/station_upgrade.hpp"

namespace kelpo::store {

std::vector<StartupStep> startup_steps() {
  return {
      {"station upgrade", stations::kUpgradeNeedsVersion, stations::upgrade},
  };
}

}  // namespace kelpo::store

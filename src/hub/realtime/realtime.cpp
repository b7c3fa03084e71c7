#include "hub/realtime/realtime.hpp"

namespace kelpo::hub::realtime {

std::shared_ptr<Realtime> new_broadcaster() { return std::make_shared<Realtime>(); }

}  // namespace kelpo::hub::realtime

#include "core/fault.hpp"

namespace kelpo::core {

void fault(const std::string& message) { throw Fault(message); }

}  // namespace kelpo::core

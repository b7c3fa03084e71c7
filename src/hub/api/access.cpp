#include "hub/api/access.hpp"

namespace kelpo::hub {

bool KindSet::contains(std::string_view kind_text) const {
  const auto kind = core::parse<DeviceKind>(kind_text);
  return kind && contains(*kind);
}

}  // namespace kelpo::hub

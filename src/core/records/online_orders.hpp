#pragma once

#include <string>

namespace kelpo::core {

// POST /online-orders/{id}/reject; the guest sees the reason.
struct RejectOnlineOrder {
  std::string reason;
};

}  // namespace kelpo::core

#include "hub/errors/kitchen.hpp"

namespace kelpo::hub::error {

ApiError map_kitchen_error(const store::kitchen::KitchenError& e) {
  if (e.kind() == store::kitchen::KitchenError::Kind::not_sent) {
    return field_error("itemIds", "not_sent");
  }
  return store_failure(e, "kitchen change failed");
}

}  // namespace kelpo::hub::error

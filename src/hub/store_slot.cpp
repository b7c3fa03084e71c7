#include "hub/store_slot.hpp"

#include <utility>

#include "store/store.hpp"

namespace kelpo::hub {

StoreSlot::StoreSlot() noexcept = default;

StoreSlot::~StoreSlot() = default;

store::Store& StoreSlot::emplace(store::Store&& store) {
  held_.reset();
  held_ = std::make_unique<store::Store>(std::move(store));
  return *held_;
}

void StoreSlot::reset() noexcept { held_.reset(); }

}  // namespace kelpo::hub

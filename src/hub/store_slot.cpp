#include "hub/store_slot.hpp"

#include <utility>

#include "store/read_view.hpp"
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

store::ReadView StoreSlot::read() const noexcept { return *held_; }

void StoreSlot::release_idle_memory() const {
  if (held_) held_->release_idle_memory();
}

}  // namespace kelpo::hub

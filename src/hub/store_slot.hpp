#pragma once

#include <memory>

namespace kelpo::store {
class Store;
}

namespace kelpo::hub {

// The hub's database handle, or none: used as a `std::optional<store::Store>` would be, but it
// names the store without defining it, so a header that holds one (hub/state.hpp) does not give
// store/store.hpp to every file that includes it. A user of the store itself includes
// store/store.hpp.
class StoreSlot {
 public:
  StoreSlot() noexcept;
  ~StoreSlot();
  StoreSlot(const StoreSlot&) = delete;
  StoreSlot& operator=(const StoreSlot&) = delete;

  // Puts `store` here in place of the one held, if any.
  store::Store& emplace(store::Store&& store);
  // Drops the store held, if any.
  void reset() noexcept;

  bool has_value() const noexcept { return held_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  // The store held; there must be one.
  store::Store& operator*() noexcept { return *held_; }
  const store::Store& operator*() const noexcept { return *held_; }
  store::Store* operator->() noexcept { return held_.get(); }
  const store::Store* operator->() const noexcept { return held_.get(); }

 private:
  std::unique_ptr<store::Store> held_;
};

}  // namespace kelpo::hub

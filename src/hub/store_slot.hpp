#pragma once

#include <memory>

namespace kelpo::store {
class ReadView;
class Store;
}  // namespace kelpo::store

namespace kelpo::hub {

// The hub's database handle, or none: used as a `std::optional<store::Store>` would be, but it
// names the store without defining it, so a header that holds one (hub/state.hpp) does not give
// store/store.hpp to every file that includes it. A user of the store itself includes
// store/store.hpp.
//
// Only a holder of the slot itself reaches the store: the hub that opened it, and the request
// frame and idempotency layer, which share the hub's state as their own. Through a const slot,
// the view a route handler is given of the shared state, the store is read-only: no write
// transaction begins around the request's unit of work.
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
  store::Store* operator->() noexcept { return held_.get(); }
  // The store held, for reading; there must be one.
  store::ReadView read() const noexcept;
  // The idle connections give back their page cache memory (store::Store::release_idle_memory),
  // when there is a store.
  void release_idle_memory() const;

 private:
  std::unique_ptr<store::Store> held_;
};

}  // namespace kelpo::hub

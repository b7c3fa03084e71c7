#pragma once

#include "core/clock.hpp"
#include "online/shared.hpp"
#include "store/store.hpp"

// The intake's seam on the hub's pre-order table: each message is one write transaction holding
// the row and its event, committed before the message is acknowledged, so a pre-order the
// service counts as delivered is stored with its alert, and a repeated delivery changes nothing.
namespace kelpo::online {

class StorePreOrders : public PreOrders {
 public:
  // `clock` outlives this object.
  StorePreOrders(store::Store store, const core::Clock& clock)
      : store_(std::move(store)), clock_(clock) {}

  std::expected<void, Error> place(const core::online::IncomingOrder& order) override;
  std::expected<void, Error> cancel(const std::string& order_id) override;

 private:
  store::Store store_;
  const core::Clock& clock_;
};

}  // namespace kelpo::online

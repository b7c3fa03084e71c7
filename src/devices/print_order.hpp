#pragma once

#include "core/orders/order_records.hpp"
#include "devices/order.hpp"

namespace kelpo::devices {

// The members of a loaded order that printed documents show: voided lines stay (each builder
// decides what it prints), the discount members as the order carries them.
PrintOrder print_order(const core::Order& order);

}  // namespace kelpo::devices

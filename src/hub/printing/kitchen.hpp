#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/orders/order_records.hpp"
#include "devices/jobs.hpp"
#include "devices/kitchen.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"

// The kitchen tickets of lines just sent: which printer prints which line under which heading,
// read from the store, and the ticket jobs built from it with the one kitchen-ticket builder
// and merge rule of `devices/kitchen.hpp`. Both only read, on the connection given (the send's
// own transaction, so they see the stations it has just written); the jobs run after the commit.
namespace kelpo::hub::printing {

// The routes of the just-sent lines over the live printers and work areas, by printer name then
// heading, and the lines no printer takes (when at least one printer exists: a kitchen without
// printers prints nothing and reports nothing). Nothing is read past the printer list when there
// is no printer.
store::StoreResult<devices::KitchenPlan> kitchen_routes(store::db::Connection& connection,
                                                        std::span<const std::string> item_ids);

struct KitchenJobs {
  std::vector<devices::PrintJob> jobs;          // one per route, in route order
  std::vector<std::string> unprinted_item_ids;  // lines with no printer to go to
};

// The ticket jobs of `sent_ids` of `order` (as loaded after the send): in the location's
// language, stamped with the local "%H:%M" of `now_ms`, marked as an addition when the order
// already had a live line in the kitchen. No line, or no printer: no job.
store::StoreResult<KitchenJobs> kitchen_jobs(store::db::Connection& connection,
                                             const core::Order& order,
                                             std::span<const std::string> sent_ids,
                                             std::int64_t now_ms);

}  // namespace kelpo::hub::printing

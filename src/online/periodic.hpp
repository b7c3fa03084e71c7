#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>

#include "core/clock.hpp"
#include "online/error.hpp"
#include "online/shared.hpp"
#include "store/store.hpp"

// The link's periodic turn (the plugin host calls it at least 30 s apart), in this order:
//  1. the scheduled kitchen send: every accepted pre-order whose kitchen time falls within the
//     next minute goes to the kitchen, each in its own write transaction with its stamp, through
//     the same send the accept uses; it needs neither the service nor a link;
//  2. without a stored link, nothing more;
//  3. the link supervisor runs (started when it is not);
//  4. the heartbeat tells the service the hub is alive and whether its live channel is up;
//  5. an owed menu upload is retried.
// Fails only when no database connection is to be had or the stored link cannot be read; the
// send's, the heartbeat's and the menu upload's failures are logged as `CallFailures` says (the
// first, a summary a minute of `clock`, the recovery) and passed over: an outage of the service
// is not one line per turn.
namespace kelpo::online {

// Step 1 alone. Logs "kelpo online: sending scheduled orders: " (rolled up by
// `Shared::periodic_failures`) and stops at the first failure
// other than a closed, fully sent or hidden order, leaving that pre-order and the later ones due.
// `clock` gives the cutoff and each send's time.
std::expected<void, Error> send_due_pre_orders(Shared& shared, const store::Store& store,
                                               const core::Clock& clock);

boost::asio::awaitable<std::expected<void, Error>> periodic_turn(std::shared_ptr<Shared> shared,
                                                                 store::Store store,
                                                                 const core::Clock& clock);

}  // namespace kelpo::online

#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "online/error.hpp"
#include "online/shared.hpp"
#include "store/events.hpp"
#include "store/store.hpp"

// What the service hears from the event log: that staff accepted or rejected a pre-order, and
// that its register order went to the kitchen ("preparing"), is all ready ("ready"), was paid
// ("completed") or voided ("cancelled"). A change of the catalogue asks for a menu upload. The
// plugin host hands the events in log order, one at a time, so the reports reach the service in
// that order; a failure is handed back and the same event comes again.
namespace kelpo::online {

// The plugin's key under which the last status reported for a pre-order is kept, followed by
// the pre-order's id: a status equal to it is not reported again.
inline constexpr std::string_view kReportedStatusKey = "reported_status/";

// The entities whose events change what the service shows of the menu.
bool changes_menu(std::string_view entity);

// The status to report for an event of a register order, once the order is known to be a
// pre-order's; none for an event that reports nothing. `kitchen_status` is the order's overall
// kitchen status, read only for `kitchen.item_status`.
std::optional<std::string> progress_status(const store::Event& event,
                                           const std::optional<std::string>& kitchen_status);

// Handles one event: asks for a menu upload when it changes the catalogue, then sends its
// report, if any. An unlinked hub reports nothing and succeeds. The store is read on one pooled
// connection, given back before the service is called.
boost::asio::awaitable<std::expected<void, Error>> report_event(std::shared_ptr<Shared> shared,
                                                                store::Store store,
                                                                store::Event event);

}  // namespace kelpo::online

#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <vector>

#include "core/online/cloud_records.hpp"
#include "online/cloud_client.hpp"
#include "online/error.hpp"
#include "online/shared.hpp"

// Acting on the service's inbox messages, one at a time on the live channel's task.
//
// "order.placed" stores a pre-order, "order.cancelled" cancels one, "menu.resync" forgets the
// sent photos and asks for a menu upload; each is acknowledged once handled. One message must
// never stall every later one: a message of a known type whose content cannot be read is kept
// as a dead letter (plugin key "dead_letter/{id}"), logged and acknowledged. A type the hub does
// not know stays unacknowledged in the inbox. A failure that may pass (the store, the service)
// is returned, and the message comes again after the next subscription.
namespace kelpo::online {

// The inbox answer's messages that read, in the order given. Each one that does not read is
// skipped with the line "kelpo online: unreadable message: {reason}".
std::vector<core::online::Message> readable_messages(const core::online::Inbox& inbox,
                                                     const LogLine& log);

boost::asio::awaitable<std::expected<void, Error>> handle_message(
    std::shared_ptr<Shared> shared, const CloudClient& client,
    const core::online::Message& message);

}  // namespace kelpo::online

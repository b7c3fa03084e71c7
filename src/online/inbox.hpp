#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/online/cloud_records.hpp"
#include "online/cloud_client.hpp"
#include "online/error.hpp"
#include "online/shared.hpp"

// Acting on the service's inbox messages, one at a time on the live channel's task.
//
// "order.placed" stores a pre-order, "order.cancelled" cancels one, "menu.resync" forgets the
// sent photos and asks for a menu upload; each is acknowledged once handled. One message must
// never stall every later one: a message that names itself by a text `id` but cannot be read
// (no readable type, or a known type whose content does not read, a pre-order with impossible
// money included) is kept as a dead letter (plugin key "dead_letter/{id}") holding the text the
// service sent (its first 64 KiB, with the whole text's length and SHA-256), logged and
// acknowledged. A message without such an id cannot be acknowledged:
// it is logged and passed over. Records are read from the text the service sent, so a member
// given twice fails at every level (the message's, the order's, its customer's and lines'); the
// reason kept says in an owner's words which field is wrong (`unreadable_reason`). The log lines
// roll up as the periodic calls' do, under "inbox". A type the hub does not know stays
// unacknowledged in the inbox. A failure that may pass (the store, the service) is returned, and
// the message comes again after the next subscription.
namespace kelpo::online {

// A message's text that does not read as a message, and the id it names, if any.
struct UnreadableMessage {
  std::optional<std::string> id;
  std::string reason;
};

// Reads one message's text (an inbox element, or a pushed message's data).
std::expected<core::online::Message, UnreadableMessage> read_message(std::string_view text);

// Handles one message given as the text the service sent.
boost::asio::awaitable<std::expected<void, Error>> handle_message(std::shared_ptr<Shared> shared,
                                                                  const CloudClient& client,
                                                                  std::string text);

}  // namespace kelpo::online

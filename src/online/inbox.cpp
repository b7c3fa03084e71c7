#include "online/inbox.hpp"

#include "core/json/read.hpp"
#include "core/json/writer.hpp"
#include "online/menu_sync.hpp"

namespace kelpo::online {

using core::json::Json;
using core::online::Message;

std::vector<Message> readable_messages(const core::online::Inbox& inbox, const LogLine& log) {
  std::vector<Message> out;
  for (const Json& element : inbox.messages) {
    auto message = core::json::read_json<Message>(element);
    if (!message) {
      log("kelpo online: unreadable message: " + message.error().text());
      continue;
    }
    out.push_back(std::move(*message));
  }
  return out;
}

namespace {

// Keeps the message for the owner and says so once: a message the service sends again (its
// acknowledgement was lost) replaces its row without a second line. The line names the message
// by id; the raw message, which may carry a guest's details, stays in the store.
std::expected<void, Error> keep_dead_letter(Shared& shared, const Message& message,
                                            const std::string& reason) {
  Json raw = Json::object();
  raw["id"] = message.id;
  raw["type"] = message.type;
  raw["payload"] = message.payload;
  const core::DeadLetter letter{.id = message.id,
                                .kept_at = shared.clock->now_ms(),
                                .reason = reason,
                                .message = core::json::to_compact(raw)};
  auto added = shared.kv->keep_dead_letter(letter);
  if (!added) return std::unexpected(Error::store(added.error()));
  if (*added) {
    shared.log("kelpo online: message " + message.id + " (" + message.type +
               ") cannot be read and is kept as a dead letter: " + reason);
  }
  return {};
}

Json member(const Json& payload, std::string_view name) {
  const Json* value = payload.is_object() ? payload.find(name) : nullptr;
  return value != nullptr ? *value : Json();
}

}  // namespace

boost::asio::awaitable<std::expected<void, Error>> handle_message(std::shared_ptr<Shared> shared,
                                                                  const CloudClient& client,
                                                                  const Message& message) {
  const bool known = message.type == "order.placed" || message.type == "order.cancelled" ||
                     message.type == "menu.resync";
  const bool needs_pre_orders = message.type != "menu.resync";
  if (!known || (needs_pre_orders && !shared->pre_orders)) {
    shared->log("kelpo online: no handler for " + message.type + "; left in the inbox");
    co_return std::expected<void, Error>{};
  }
  if (message.type == "order.placed") {
    auto order =
        core::json::read_json<core::online::IncomingOrder>(member(message.payload, "order"));
    if (!order) {
      if (auto kept =
              keep_dead_letter(*shared, message, "unreadable order: " + order.error().text());
          !kept) {
        co_return std::unexpected(kept.error());
      }
    } else if (auto placed = shared->pre_orders->place(*order); !placed) {
      co_return std::unexpected(placed.error());
    }
  } else if (message.type == "order.cancelled") {
    const Json id = member(message.payload, "orderId");
    if (auto cancelled =
            shared->pre_orders->cancel(id.is_string() ? id.as_string() : std::string());
        !cancelled) {
      co_return std::unexpected(cancelled.error());
    }
  } else {
    if (auto removed = shared->kv->remove(kPhotosSentKey); !removed) {
      co_return std::unexpected(Error::store(removed.error()));
    }
    request_menu_sync(shared);
  }
  co_return co_await client.ack(message.id);
}

}  // namespace kelpo::online

#include "online/inbox.hpp"

#include "core/json/read.hpp"
#include "core/online/rules.hpp"
#include "online/menu_sync.hpp"

namespace kelpo::online {

using core::json::Json;
using core::online::Message;

std::expected<Message, UnreadableMessage> read_message(std::string_view text) {
  auto value = core::json::parse(text);
  if (!value) return std::unexpected(UnreadableMessage{{}, value.error().text()});
  auto message = core::json::read_json<Message>(*value);
  if (message) return std::move(*message);
  const Json* id = value->is_object() ? value->find("id") : nullptr;
  return std::unexpected(UnreadableMessage{
      id != nullptr && id->is_string() ? std::optional(id->as_string()) : std::nullopt,
      message.error().text()});
}

namespace {

// Keeps the message for the owner and says so once: a message the service sends again (its
// acknowledgement was lost) replaces its row without a second line. The line names the message
// by id; the text, which may carry a guest's details, stays in the store.
std::expected<void, Error> keep_dead_letter(Shared& shared, const std::string& id,
                                            std::string_view type, std::string text,
                                            const std::string& reason) {
  const core::DeadLetter letter{
      .id = id, .kept_at = shared.clock->now_ms(), .reason = reason, .message = std::move(text)};
  auto added = shared.kv->keep_dead_letter(letter);
  if (!added) return std::unexpected(Error::store(added.error()));
  if (*added) {
    const std::string named = type.empty() ? id : id + " (" + std::string(type) + ")";
    shared.log("kelpo online: message " + named +
               " cannot be read and is kept as a dead letter: " + reason);
  }
  return {};
}

Json member(const Json& payload, std::string_view name) {
  const Json* value = payload.is_object() ? payload.find(name) : nullptr;
  return value != nullptr ? *value : Json();
}

// Whether the reading failed on a total that is a number but not a whole one within the hub's
// integers (a fraction, or beyond 64 bits, which the reader sees as floating point).
bool total_out_of_range(const Json& order, const core::json::ReadError& error) {
  const auto& at = error.path.segments;
  if (at.size() != 1 || at.front().is_index || at.front().member != "totalCents") return false;
  return member(order, "totalCents").is_number();
}

// The pre-order of an "order.placed" payload, or why it cannot be taken in.
std::expected<core::online::IncomingOrder, std::string> incoming_order(const Json& payload) {
  const Json placed = member(payload, "order");
  auto order = core::json::read_json<core::online::IncomingOrder>(placed);
  if (!order && total_out_of_range(placed, order.error())) {
    return std::unexpected("unreadable order: the total is not a whole number within range");
  }
  if (!order) return std::unexpected("unreadable order: " + order.error().text());
  if (auto impossible = core::online::impossible_amounts(order->total_cents, order->lines)) {
    return std::unexpected("unreadable order: " + *impossible);
  }
  return std::move(*order);
}

}  // namespace

boost::asio::awaitable<std::expected<void, Error>> handle_message(std::shared_ptr<Shared> shared,
                                                                  const CloudClient& client,
                                                                  std::string text) {
  auto message = read_message(text);
  if (!message) {
    const std::string reason = "unreadable message: " + message.error().reason;
    if (!message.error().id) {
      shared->log("kelpo online: " + reason);
      co_return std::expected<void, Error>{};
    }
    const std::string id = *message.error().id;
    if (auto kept = keep_dead_letter(*shared, id, {}, std::move(text), reason); !kept) {
      co_return std::unexpected(kept.error());
    }
    co_return co_await client.ack(id);
  }
  const bool known = message->type == "order.placed" || message->type == "order.cancelled" ||
                     message->type == "menu.resync";
  const bool needs_pre_orders = message->type != "menu.resync";
  if (!known || (needs_pre_orders && !shared->pre_orders)) {
    shared->log("kelpo online: no handler for " + message->type + "; left in the inbox");
    co_return std::expected<void, Error>{};
  }
  if (message->type == "order.placed") {
    auto order = incoming_order(message->payload);
    if (!order) {
      if (auto kept =
              keep_dead_letter(*shared, message->id, message->type, std::move(text), order.error());
          !kept) {
        co_return std::unexpected(kept.error());
      }
    } else if (auto placed = shared->pre_orders->place(*order); !placed) {
      co_return std::unexpected(placed.error());
    }
  } else if (message->type == "order.cancelled") {
    const Json id = member(message->payload, "orderId");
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
  co_return co_await client.ack(message->id);
}

}  // namespace kelpo::online

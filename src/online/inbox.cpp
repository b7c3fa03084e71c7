#include "online/inbox.hpp"

#include "core/json/read.hpp"
#include "core/json/source.hpp"
#include "core/json/tokenizer.hpp"
#include "core/online/rules.hpp"
#include "online/menu_sync.hpp"
#include "online/unreadable_reason.hpp"

namespace kelpo::online {

using core::json::Json;
using core::online::Message;

namespace {

// The first `id` of a message's members when it is a text: the one a reader that stops at a
// repeated member has taken.
std::optional<std::string> first_text_id(std::string_view text) {
  core::json::Tokenizer tok(text);
  core::json::TextSource src(tok, false);
  if (src.kind() != core::json::Token::object || !src.begin_object()) return std::nullopt;
  std::string_view name;
  for (bool first = true;; first = false) {
    if (src.member(first, name) != core::json::Step::item) return std::nullopt;
    const bool is_id = name == "id";
    if (!src.colon()) return std::nullopt;
    if (is_id) {
      std::string id;
      if (src.kind() != core::json::Token::string || !src.string(id)) return std::nullopt;
      return id;
    }
    if (!src.skip()) return std::nullopt;
  }
}

}  // namespace

std::expected<Message, UnreadableMessage> read_message(std::string_view text) {
  auto message = core::json::read<Message>(text);
  if (message) return std::move(*message);
  // Only a message that is JSON throughout names itself: in broken text, an id may be anything.
  const bool whole = core::json::parse(text).has_value();
  return std::unexpected(UnreadableMessage{whole ? first_text_id(text) : std::nullopt,
                                           unreadable_reason(message.error(), "the message")});
}

namespace {

// The log lines of messages that cannot be read roll up as the periodic calls' failures do (a
// service that sends a thousand of them writes a few lines, not a thousand): the first, a
// summary a minute while they last, and a line once a message reads again.
constexpr std::string_view kInboxCall = "inbox";

void tell_unreadable(Shared& shared, const std::string& text) {
  if (auto line = shared.periodic_failures.failed(kInboxCall, text, shared.clock->now_ms())) {
    shared.log(*line);
  }
}

void tell_readable(Shared& shared) {
  if (auto line = shared.periodic_failures.succeeded(kInboxCall)) shared.log(*line);
}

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
    tell_unreadable(shared,
                    "message " + named + " cannot be read and is kept as a dead letter: " + reason);
  }
  return {};
}

Json member(const Json& payload, std::string_view name) {
  const Json* value = payload.is_object() ? payload.find(name) : nullptr;
  return value != nullptr ? *value : Json();
}

// The pre-order of an "order.placed" message, read from its text, or why it cannot be taken in.
// The error paths start at the message: `payload.order` leads to the order's own fields.
std::expected<core::online::IncomingOrder, std::string> incoming_order(std::string_view text) {
  constexpr std::size_t kToTheOrder = 2;
  auto placed = core::json::read<core::online::PlacedMessage>(text);
  if (!placed) {
    return std::unexpected("unreadable order: " +
                           unreadable_reason(placed.error(), "the order", kToTheOrder));
  }
  if (!placed->payload || !placed->payload->order) {
    return std::unexpected(std::string("unreadable order: the order is missing"));
  }
  auto& order = *placed->payload->order;
  if (auto impossible = core::online::impossible_amounts(order.total_cents, order.lines)) {
    return std::unexpected("unreadable order: " + *impossible);
  }
  return std::move(order);
}

}  // namespace

boost::asio::awaitable<std::expected<void, Error>> handle_message(std::shared_ptr<Shared> shared,
                                                                  const CloudClient& client,
                                                                  std::string text) {
  auto message = read_message(text);
  if (!message) {
    const std::string reason = "unreadable message: " + message.error().reason;
    if (!message.error().id) {
      tell_unreadable(*shared, reason);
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
    auto order = incoming_order(text);
    if (!order) {
      if (auto kept =
              keep_dead_letter(*shared, message->id, message->type, std::move(text), order.error());
          !kept) {
        co_return std::unexpected(kept.error());
      }
    } else if (auto placed = shared->pre_orders->place(*order); !placed) {
      co_return std::unexpected(placed.error());
    } else {
      tell_readable(*shared);
    }
  } else if (message->type == "order.cancelled") {
    const Json id = member(message->payload, "orderId");
    if (auto cancelled =
            shared->pre_orders->cancel(id.is_string() ? id.as_string() : std::string());
        !cancelled) {
      co_return std::unexpected(cancelled.error());
    }
    tell_readable(*shared);
  } else {
    if (auto removed = shared->kv->remove(kPhotosSentKey); !removed) {
      co_return std::unexpected(Error::store(removed.error()));
    }
    request_menu_sync(shared);
    tell_readable(*shared);
  }
  co_return co_await client.ack(message->id);
}

}  // namespace kelpo::online

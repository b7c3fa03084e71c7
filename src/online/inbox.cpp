#include "online/inbox.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>

#include "core/json/read.hpp"
#include "core/json/source.hpp"
#include "core/json/tokenizer.hpp"
#include "core/online/rules.hpp"
#include "online/menu_sync.hpp"

namespace kelpo::online {

using core::json::Json;
using core::online::Message;

namespace {

// Each `id` among a message's members, in the order given: a text id as its text, any other
// value as its JSON text (`texts` tells which); none when the text is not an object.
struct GivenIds {
  std::vector<std::string> values;
  bool texts = true;
};

std::optional<GivenIds> given_ids(std::string_view text) {
  core::json::Tokenizer tok(text);
  core::json::TextSource src(tok, false);
  if (src.kind() != core::json::Token::object || !src.begin_object()) return std::nullopt;
  GivenIds ids;
  std::string_view name;
  for (bool first = true;; first = false) {
    const auto step = src.member(first, name);
    if (step == core::json::Step::end) return ids;
    if (step != core::json::Step::item) return std::nullopt;
    const bool is_id = name == "id";
    if (!src.colon()) return std::nullopt;
    if (!is_id) {
      if (!src.skip()) return std::nullopt;
      continue;
    }
    if (src.kind() == core::json::Token::string) {
      std::string id;
      if (!src.string(id)) return std::nullopt;
      ids.values.push_back(std::move(id));
    } else {
      core::json::TextSource::Raw raw;
      if (!src.capture(raw)) return std::nullopt;
      ids.values.emplace_back(raw);
      ids.texts = false;
    }
  }
}

// The id an unreadable message is kept under, and whether it may be acknowledged: its one text
// id; or, for an id given more than once with different values, all of them, acknowledged under
// none.
void name_unreadable(std::string_view text, UnreadableMessage& out) {
  auto ids = given_ids(text);
  if (!ids || ids->values.empty()) return;
  bool same = true;
  for (const auto& id : ids->values) same = same && id == ids->values.front();
  if (same) {
    if (ids->texts) out.id = ids->values.front();
    return;
  }
  std::string all;
  for (const auto& id : ids->values) all += (all.empty() ? "" : ", ") + id;
  out.id = std::move(all);
  out.acknowledge = false;
}

}  // namespace

std::expected<Message, UnreadableMessage> read_message(std::string_view text) {
  auto message = core::json::read<Message>(text);
  if (message) return std::move(*message);
  UnreadableMessage unreadable{.reason = unreadable_reason(message.error(), Subject::message)};
  // Only a message that is JSON throughout names itself: in broken text, an id may be anything.
  if (core::json::well_formed(text)) name_unreadable(text, unreadable);
  return std::unexpected(std::move(unreadable));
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

core::DeadLetter letter_of(const Shared& shared, std::string id, std::string text,
                           UnreadableReason reason) {
  return {.id = std::move(id),
          .kept_at = shared.clock->now_ms(),
          .reason = std::move(reason.text),
          .reason_code = std::move(reason.code),
          .reason_details = std::move(reason.details),
          .message = std::move(text)};
}

// The pre-order of an "order.placed" message, read from its text, or why it cannot be taken in.
// The error paths start at the message: `payload.order` leads to the order's own fields.
std::expected<core::online::IncomingOrder, UnreadableReason> incoming_order(std::string_view text) {
  constexpr std::size_t kToTheOrder = 2;
  auto placed = core::json::read<core::online::PlacedMessage>(text);
  if (!placed)
    return std::unexpected(unreadable_reason(placed.error(), Subject::order, kToTheOrder));
  if (!placed->payload || !placed->payload->order) {
    return std::unexpected(subject_missing(Subject::order));
  }
  auto& order = *placed->payload->order;
  if (auto impossible = core::online::impossible_amounts(order.total_cents, order.lines)) {
    return std::unexpected(impossible_order(*impossible));
  }
  return std::move(order);
}

// The pre-order a cancellation names, read from its text: the payload's `orderId` when it is a
// text, the empty text for anything else (no payload, a payload that is no object, an id that
// is no text).
std::expected<std::string, UnreadableReason> cancelled_order(const Message& message,
                                                             std::string_view text) {
  if (!message.payload.is_object()) return std::string();
  auto cancelled = core::json::read<core::online::CancelledMessage>(text);
  if (!cancelled) return std::unexpected(unreadable_reason(cancelled.error(), Subject::message));
  const Json& id = cancelled->payload ? cancelled->payload->order_id : Json();
  return id.is_string() ? id.as_string() : std::string();
}

// Acknowledges `ids` from `next` on, one at a time; several of these run at once.
boost::asio::awaitable<void> ack_each(const CloudClient& client,
                                      const std::vector<std::string>& ids, std::size_t& next,
                                      std::optional<Error>& failed) {
  while (next < ids.size() && !failed) {
    const std::string& id = ids[next++];
    if (auto acked = co_await client.ack(id); !acked && !failed) failed = acked.error();
  }
}

boost::asio::awaitable<std::expected<void, Error>> ack_all(const CloudClient& client,
                                                           const std::vector<std::string>& ids) {
  using namespace boost::asio::experimental::awaitable_operators;
  static_assert(DeadLetterBatch::kAcksAtOnce == 8);
  std::size_t next = 0;
  std::optional<Error> failed;
  const auto each = [&] { return ack_each(client, ids, next, failed); };
  co_await (each() && each() && each() && each() && each() && each() && each() && each());
  if (failed) co_return std::unexpected(std::move(*failed));
  co_return std::expected<void, Error>{};
}

}  // namespace

void DeadLetterBatch::add(core::DeadLetter letter, std::string type, bool acknowledge) {
  bytes_ += letter.message.size();
  waiting_.push_back({std::move(letter), std::move(type), acknowledge});
}

boost::asio::awaitable<std::expected<void, Error>> DeadLetterBatch::flush(
    std::shared_ptr<Shared> shared, const CloudClient& client) {
  std::vector<Waiting> waiting;
  waiting.swap(waiting_);
  bytes_ = 0;
  for (std::size_t from = 0; from < waiting.size(); from += kLetters) {
    const std::size_t to = std::min(waiting.size(), from + kLetters);
    std::vector<core::DeadLetter> letters;
    std::vector<std::string> acks;
    for (std::size_t i = from; i < to; ++i) {
      letters.push_back(std::move(waiting[i].letter));
      if (waiting[i].acknowledge) acks.push_back(letters.back().id);
    }
    auto added = shared->kv->keep_dead_letters(letters);
    if (!added) co_return std::unexpected(Error::store(added.error()));
    // Said once: a message the service sends again (its acknowledgement was lost) replaces its
    // row without a second line. The line names the message by id; the text, which may carry a
    // guest's details, stays in the store.
    for (std::size_t i = 0; i < letters.size(); ++i) {
      if (!(*added)[i]) continue;
      const std::string& type = waiting[from + i].type;
      const std::string named = type.empty() ? letters[i].id : letters[i].id + " (" + type + ")";
      tell_unreadable(*shared,
                      "message " + named +
                          " cannot be read and is kept as a dead letter: " + letters[i].reason);
    }
    if (auto acked = co_await ack_all(client, acks); !acked) co_return acked;
  }
  co_return std::expected<void, Error>{};
}

boost::asio::awaitable<std::expected<void, Error>> handle_message(std::shared_ptr<Shared> shared,
                                                                  const CloudClient& client,
                                                                  std::string text,
                                                                  DeadLetterBatch& later) {
  auto message = read_message(text);
  if (!message) {
    auto& unreadable = message.error();
    if (!unreadable.id) {
      tell_unreadable(*shared, unreadable.reason.text);
    } else {
      later.add(letter_of(*shared, *unreadable.id, std::move(text), std::move(unreadable.reason)),
                {}, unreadable.acknowledge);
    }
    co_return std::expected<void, Error>{};
  }
  const bool known = message->type == "order.placed" || message->type == "order.cancelled" ||
                     message->type == "menu.resync";
  const bool needs_pre_orders = message->type != "menu.resync";
  if (!known || (needs_pre_orders && !shared->pre_orders)) {
    shared->log("kelpo online: no handler for " + message->type + "; left in the inbox");
    co_return std::expected<void, Error>{};
  }
  std::optional<UnreadableReason> unreadable;
  if (message->type == "order.placed") {
    auto order = incoming_order(text);
    if (!order) {
      unreadable = std::move(order.error());
    } else if (auto placed = shared->pre_orders->place(*order); !placed) {
      co_return std::unexpected(placed.error());
    }
  } else if (message->type == "order.cancelled") {
    auto order_id = cancelled_order(*message, text);
    if (!order_id) {
      unreadable = std::move(order_id.error());
    } else if (auto cancelled = shared->pre_orders->cancel(*order_id); !cancelled) {
      co_return std::unexpected(cancelled.error());
    }
  } else {
    if (auto removed = shared->kv->remove(kPhotosSentKey); !removed) {
      co_return std::unexpected(Error::store(removed.error()));
    }
    request_menu_sync(shared);
  }
  if (unreadable) {
    later.add(letter_of(*shared, message->id, std::move(text), std::move(*unreadable)),
              message->type, true);
    co_return std::expected<void, Error>{};
  }
  tell_readable(*shared);
  co_return co_await client.ack(message->id);
}

boost::asio::awaitable<std::expected<void, Error>> handle_message(std::shared_ptr<Shared> shared,
                                                                  const CloudClient& client,
                                                                  std::string text) {
  DeadLetterBatch later;
  if (auto handled = co_await handle_message(shared, client, std::move(text), later); !handled) {
    co_return handled;
  }
  co_return co_await later.flush(shared, client);
}

boost::asio::awaitable<std::expected<void, Error>> handle_inbox(
    std::shared_ptr<Shared> shared, const CloudClient& client,
    std::vector<core::json::RawJson> messages) {
  DeadLetterBatch later;
  for (auto& message : messages) {
    if (auto handled = co_await handle_message(shared, client, std::move(message.text), later);
        !handled) {
      co_return handled;
    }
  }
  co_return co_await later.flush(shared, client);
}

}  // namespace kelpo::online

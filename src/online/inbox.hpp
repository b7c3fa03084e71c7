#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/raw.hpp"
#include "core/online/cloud_records.hpp"
#include "core/plugins/records.hpp"
#include "online/cloud_client.hpp"
#include "online/error.hpp"
#include "online/shared.hpp"
#include "online/unreadable_reason.hpp"

// Acting on the service's inbox messages on the live channel's task.
//
// "order.placed" stores a pre-order, "order.cancelled" cancels one, "menu.resync" forgets the
// sent photos and asks for a menu upload; each is acknowledged once handled. One message must
// never stall every later one: a message that names itself by a text `id` but cannot be read
// (no readable type, or a known type whose content does not read, a pre-order with impossible
// money included, or a number beyond a double anywhere in it) is kept as a dead letter (plugin
// key "dead_letter/{id}") holding the text the service sent (its first 64 KiB, with the whole
// text's length and SHA-256), logged and acknowledged. A message whose `id` is given more than
// once with different values names no one message: it is kept under those ids together
// ("a, b") and acknowledged under none, since either id may be a message the hub never read. A
// message without an id, or whose text is not JSON at all, cannot be acknowledged: it is logged
// and passed over. Records are read from the text the service sent, so a member given twice
// fails at every level (the message's, the order's, its customer's and lines', a cancellation's
// `orderId`); the reason kept names the field and carries a code the office screen words
// (`unreadable_reason`). The log lines roll up as the periodic calls' do, under "inbox". A type
// the hub does not know stays unacknowledged in the inbox. A failure that may pass (the store,
// the service) is returned, and the message comes again after the next subscription.
//
// A burst of unreadable messages must not hold a real pre-order back: their dead letters wait in
// a `DeadLetterBatch` and are kept in one write per hundred, then acknowledged several at once,
// while readable messages are acted on as they come: an inbox fetch's readable messages all
// come before its dead letters, and the live channel reads a burst of pushed ones to its end
// before it keeps them.
namespace kelpo::online {

// A message's text that does not read as a message: the id it is kept under, if any, whether
// that id may be acknowledged, and why.
struct UnreadableMessage {
  std::optional<std::string> id;
  bool acknowledge = true;
  UnreadableReason reason;
};

// Reads one message's text (an inbox element, or a pushed message's data).
std::expected<core::online::Message, UnreadableMessage> read_message(std::string_view text);

// Unreadable messages waiting to be kept as dead letters and acknowledged.
class DeadLetterBatch {
 public:
  // Letters kept by one write.
  static constexpr std::size_t kLetters = 100;
  // The most that wait: a full batch is flushed before more are read, so a pre-order behind a
  // longer burst (or one of larger messages) waits for that flush.
  static constexpr std::size_t kWaiting = 10'000;
  static constexpr std::size_t kBytes = 8 * 1024 * 1024;
  // Acknowledgements in flight at once.
  static constexpr std::size_t kAcksAtOnce = 8;

  bool empty() const { return waiting_.empty(); }
  bool full() const { return waiting_.size() >= kWaiting || bytes_ >= kBytes; }
  void add(core::DeadLetter letter, std::string type, bool acknowledge);

  // Keeps every waiting letter (one write per `kLetters`), logs the new ones, then acknowledges
  // those that name one message. Empty afterwards, also when it fails: what was not
  // acknowledged comes again.
  boost::asio::awaitable<std::expected<void, Error>> flush(std::shared_ptr<Shared> shared,
                                                           const CloudClient& client);

 private:
  struct Waiting {
    core::DeadLetter letter;
    std::string type;
    bool acknowledge = true;
  };
  std::vector<Waiting> waiting_;
  std::size_t bytes_ = 0;
};

// Handles one message given as the text the service sent: a readable one at once, an unreadable
// one that names itself is added to `later`.
boost::asio::awaitable<std::expected<void, Error>> handle_message(std::shared_ptr<Shared> shared,
                                                                  const CloudClient& client,
                                                                  std::string text,
                                                                  DeadLetterBatch& later);

// The same, keeping and acknowledging an unreadable message before it answers.
boost::asio::awaitable<std::expected<void, Error>> handle_message(std::shared_ptr<Shared> shared,
                                                                  const CloudClient& client,
                                                                  std::string text);

// The messages an inbox fetch listed: the readable ones in their order first, then the dead
// letters of the others.
boost::asio::awaitable<std::expected<void, Error>> handle_inbox(
    std::shared_ptr<Shared> shared, const CloudClient& client,
    std::vector<core::json::RawJson> messages);

}  // namespace kelpo::online

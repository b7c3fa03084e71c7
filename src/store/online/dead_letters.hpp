#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugins/records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// A plugin's dead letters: the messages of its service it acknowledged without acting on it,
// kept among its private keys as "dead_letter/{id}" so that an inbox never stalls on one of them
// and the owner can still read it. At most `kKept` stay, the newest by `kept_at` (then by id), and
// of each message at most its first `kHeadBytes` with the whole message's length and SHA-256, so
// a service that keeps sending bad or huge messages fills neither the disk nor the listing.
namespace kelpo::store::dead_letters {

inline constexpr std::string_view kPrefix = "dead_letter/";
inline constexpr std::size_t kKept = 100;
inline constexpr std::size_t kHeadBytes = 64 * 1024;
// The count of letters dropped for being older than the newest `kKept`, among the same keys.
inline constexpr std::string_view kDroppedKey = "dead_letters_dropped";

// The letter as it is kept: `message_length` and `message_sha256` taken from the whole message,
// then the message cut to at most `kHeadBytes`, before a UTF-8 character that would not fit
// whole, so the head stays text.
core::DeadLetter bounded(core::DeadLetter letter);

// Keeps `letter`, which holds the whole message (a repeat of its id replaces the stored one), as
// `bounded` makes it, bounds any letter an older hub kept whole the same way, and drops the
// oldest beyond `kKept`, counting them (`dropped`), all in the caller's transaction, which it never
// commits. Answers whether the id was new, so that a message the service sends again is reported
// once.
StoreResult<bool> keep(db::WriteTransaction& tx, std::string_view plugin_id,
                       const core::DeadLetter& letter, std::int64_t now_ms);
// The same for many letters at once, with one bounding and one dropping for all of them, so that
// a burst of bad messages costs one write, not one a message. Answers, letter by letter, whether
// its id was new (a repeat within `letters` is not).
StoreResult<std::vector<bool>> keep(db::WriteTransaction& tx, std::string_view plugin_id,
                                    std::span<const core::DeadLetter> letters, std::int64_t now_ms);

// Where a page of the listing starts: the letters kept strictly before `before_ms`, and, with
// `before_id`, those of that very millisecond whose id sorts below it (the letter of that id
// need not be kept any more).
struct PageBound {
  std::int64_t before_ms = std::numeric_limits<std::int64_t>::max();
  std::optional<std::string> before_id;
};

// The plugin's dead letters, newest first (`kept_at`, then id, descending), at most `limit` of
// them from `bound`. A stored value that does not read (kept by an older hub) is shown with its
// key's id, its time if it holds one (else 0) and the stored text as its message; a letter an
// older hub kept whole is shown as `bounded` makes it.
StoreResult<std::vector<core::DeadLetter>> list(db::Connection& connection,
                                                std::string_view plugin_id,
                                                const PageBound& bound = {},
                                                std::int64_t limit = kKept);

// How many letters were dropped for being older than the newest `kKept`, since the first.
StoreResult<std::int64_t> dropped(db::Connection& connection, std::string_view plugin_id);

// Forgets one; answers false when the plugin kept none with that id.
StoreResult<bool> dismiss(db::Connection& connection, std::string_view plugin_id,
                          std::string_view id);

}  // namespace kelpo::store::dead_letters

#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/plugins/records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// A plugin's dead letters: the messages of its service it acknowledged without acting on them,
// kept among its private keys as "dead_letter/{id}" so that an inbox never stalls on one of them
// and the owner can still read it. At most `kKept` stay, the newest by `kept_at` (then by order
// of arrival), so a service that keeps sending bad messages cannot fill the disk.
namespace kelpo::store::dead_letters {

inline constexpr std::string_view kPrefix = "dead_letter/";
inline constexpr std::size_t kKept = 100;

// Keeps `letter` (a repeat of its id replaces the stored one) and drops the oldest beyond
// `kKept`, all in the caller's transaction, which it never commits. Answers whether the id was
// new, so that a message the service sends again is reported once.
StoreResult<bool> keep(db::WriteTransaction& tx, std::string_view plugin_id,
                       const core::DeadLetter& letter, std::int64_t now_ms);

// The plugin's dead letters, newest first. A stored value that does not read (kept by an older
// hub) is shown with its key's id, time 0 and the stored text as its message.
StoreResult<std::vector<core::DeadLetter>> list(db::Connection& connection,
                                                std::string_view plugin_id);

// Forgets one; answers false when the plugin kept none with that id.
StoreResult<bool> dismiss(db::Connection& connection, std::string_view plugin_id,
                          std::string_view id);

}  // namespace kelpo::store::dead_letters

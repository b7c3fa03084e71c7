#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "store/store_error.hpp"

namespace kelpo::store {
class Store;
}

namespace kelpo::hub {

// The secret the replay store's request hashes are keyed with (hub::idempotency::hash_body):
// 32 random bytes in the data folder, beside the database and never inside it, so a copy of the
// database or a backup alone does not let anyone test guesses of a request body (a staff PIN)
// against its stored hash.
inline constexpr const char* kReplayKeyFile = "replay-key";
inline constexpr std::size_t kReplayKeySize = 32;

// A new key: kReplayKeySize bytes of the operating system's randomness.
std::string new_replay_key();

// Reads the replay key from the data folder, or makes a new one (mode 0600) when there is no
// file. A file that cannot be read or does not hold exactly 32 bytes is refused with a text
// saying so, and never replaced: a new key makes every stored request look like another one, so
// a retry of a request already answered would be refused instead of replayed. Whoever deletes
// the file by hand accepts that.
std::expected<std::string, std::string> load_or_create_replay_key(
    const std::filesystem::path& data_dir);

// What the database records of the key its request hashes were keyed with: a digest of the key
// (32 hex digits), which tells keys apart and lets nobody rebuild one.
std::string replay_key_id(std::string_view replay_key);

// A database restored on another computer (or one whose key file was deleted) holds rows keyed
// under a key this hub does not have: no retry of them can be checked against its body, and
// none may be taken for a different request either. When the recorded key is not `replay_key`,
// every keyed row is marked unchecked (store::idempotency::Unchecked) and `replay_key` recorded,
// in one write transaction; a database without a record takes `replay_key` as its own. Returns
// how many rows it marked.
store::StoreResult<std::int64_t> mark_hashes_of_other_keys(const store::Store& store,
                                                           std::string_view replay_key);

}  // namespace kelpo::hub

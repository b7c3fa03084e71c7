#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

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

}  // namespace kelpo::hub

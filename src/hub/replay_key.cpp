#include "hub/replay_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/digest.hpp"
#include "core/json/value.hpp"
#include "core/own_file.hpp"
#include "hub/file_modes.hpp"
#include "hub/secret_file.hpp"
#include "store/idempotency.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "store/try.hpp"

namespace kelpo::hub {

namespace {

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

std::string wrong_size_text(const std::filesystem::path& path, std::int64_t size) {
  return "the replay key " + path.string() + " holds " + std::to_string(size) +
         " bytes instead of " + std::to_string(kReplayKeySize) +
         "; put back this hub's own copy, or delete it to make a new one (retries of requests "
         "made before are then refused as idempotency_key_unchecked)";
}

// The key in an existing file, which must be a regular file of exactly kReplayKeySize bytes.
std::expected<std::string, std::string> read_key_file(const std::filesystem::path& path) {
  auto key = core::read_own_file(path, "the replay key", kReplayKeySize);
  if (!key) {
    if (key.error().kind == core::OwnFileError::Kind::too_large) {
      return std::unexpected(wrong_size_text(path, static_cast<std::int64_t>(key.error().size)));
    }
    return std::unexpected(std::move(key.error().text));
  }
  if (key->size() != kReplayKeySize) {
    return std::unexpected(wrong_size_text(path, static_cast<std::int64_t>(key->size())));
  }
  return std::move(*key);
}

}  // namespace

std::string new_replay_key() {
  std::array<unsigned char, kReplayKeySize> bytes{};
  core::fill_random(bytes);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::expected<std::string, std::string> load_or_create_replay_key(
    const std::filesystem::path& data_dir) {
  const auto path = data_dir / kReplayKeyFile;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(errno_text("cannot read the replay key", path));
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return std::unexpected("cannot create " + data_dir.string() + ": " + ec.message());
    std::string key = new_replay_key();
    if (auto written = write_file_atomically(path, key, kPrivateFileMode); !written) {
      return std::unexpected("cannot create the replay key: " + written.error());
    }
    return key;
  }
  return read_key_file(path);
}

namespace {

// Which replay key keyed the stored request hashes: a digest of the key, never the key itself.
constexpr std::string_view kReplayKeyId = "replay_key_id";

}  // namespace

std::string replay_key_id(std::string_view replay_key) {
  return core::hmac_sha256_hex(replay_key, "kelpo replay key id").substr(0, 32);
}

store::StoreResult<std::int64_t> mark_hashes_of_other_keys(const store::Store& store,
                                                           std::string_view replay_key) {
  const std::string id = replay_key_id(replay_key);
  KELPO_TRY_ASSIGN(auto tx, store.begin());
  KELPO_TRY_ASSIGN(const auto stored, store::settings::get(tx, kReplayKeyId));
  const bool same = stored && stored->is_string() && stored->as_string() == id;
  if (same) return 0;
  std::int64_t marked = 0;
  // Without a record, the rows were keyed before the hub recorded its key: by this one.
  if (stored) {
    KELPO_TRY_ASSIGN(marked, store::idempotency::mark_keyed_unchecked(tx));
  }
  KELPO_TRY(store::settings::set(tx, kReplayKeyId, core::json::Json(id)));
  KELPO_TRY(tx.commit());
  return marked;
}

}  // namespace kelpo::hub

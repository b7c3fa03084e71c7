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
#include "core/own_file.hpp"
#include "hub/file_modes.hpp"
#include "hub/secret_file.hpp"

namespace kelpo::hub {

namespace {

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

std::string wrong_size_text(const std::filesystem::path& path, std::int64_t size) {
  return "the replay key " + path.string() + " holds " + std::to_string(size) +
         " bytes instead of " + std::to_string(kReplayKeySize) +
         "; put back this hub's own copy, or delete it to make a new one (retries of requests "
         "made before are then refused as idempotency_key_reused)";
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

}  // namespace kelpo::hub

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

// The bounds of a package download: no package larger than `max_bytes`, and none that would
// leave less than `margin` free beside the program once it and the copy the install makes are
// written. One download's count; not thread-safe.
namespace kelpo::app::updater {

inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;
inline constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{64} << 20;

struct DownloadLimits {
  std::uint64_t max_bytes = kMaxPackageBytes;
  std::uint64_t margin = kFreeSpaceMargin;
};

// The bytes free to an unprivileged writer in `folder`'s file system; none when unknown.
std::optional<std::uint64_t> free_space(const std::filesystem::path& folder);

class DownloadBudget {
 public:
  // `free` is the space free beside the program when the download starts.
  DownloadBudget(DownloadLimits limits, std::uint64_t free);

  // The length the answer announces (none when chunked): refused when it cannot fit.
  std::expected<void, std::string> announce(std::optional<std::uint64_t> length);
  // `n` more bytes arrived: refused once the body passes its announced length or the bounds.
  std::expected<void, std::string> take(std::uint64_t n);

 private:
  std::uint64_t allowed_;  // the most this download may bring
  std::optional<std::uint64_t> announced_;
  std::uint64_t taken_ = 0;
  bool space_bound_;  // whether `allowed_` comes from the free space rather than `max_bytes`
};

}  // namespace kelpo::app::updater

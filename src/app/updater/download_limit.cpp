#include "app/updater/download_limit.hpp"

#include <sys/statvfs.h>

#include <algorithm>

namespace kelpo::app::updater {

std::optional<std::uint64_t> free_space(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

namespace {

// The package is written once by the download and once more as the new program file.
std::uint64_t fits_in(std::uint64_t free, std::uint64_t margin) {
  return free > margin ? (free - margin) / 2 : 0;
}

std::string too_large(std::uint64_t bytes, std::uint64_t max) {
  return "the package is too large: " + std::to_string(bytes) + " bytes (at most " +
         std::to_string(max) + ")";
}

}  // namespace

DownloadBudget::DownloadBudget(DownloadLimits limits, std::uint64_t free)
    : allowed_(std::min(limits.max_bytes, fits_in(free, limits.margin))),
      space_bound_(fits_in(free, limits.margin) < limits.max_bytes) {}

std::expected<void, std::string> DownloadBudget::announce(std::optional<std::uint64_t> length) {
  announced_ = length;
  if (!length || *length <= allowed_) return {};
  if (space_bound_) {
    return std::unexpected("not enough free space beside the program for a package of " +
                           std::to_string(*length) + " bytes");
  }
  return std::unexpected(too_large(*length, allowed_));
}

std::expected<void, std::string> DownloadBudget::take(std::uint64_t n) {
  taken_ += n;
  if (announced_ && taken_ > *announced_) {
    return std::unexpected(std::string("the package is longer than announced"));
  }
  if (taken_ > allowed_) {
    if (space_bound_) {
      return std::unexpected(
          std::string("not enough free space beside the program for the package"));
    }
    return std::unexpected(too_large(taken_, allowed_));
  }
  return {};
}

}  // namespace kelpo::app::updater

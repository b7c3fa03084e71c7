#include "app/app_log.hpp"

#include <fcntl.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/log.hpp"
#include "core/own_file.hpp"
#include "core/owned_fd.hpp"
#include "hub/file_modes.hpp"

namespace kelpo::app {

std::filesystem::path default_log_dir() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg) / "kelpo";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "state" / "kelpo";
}

std::expected<std::filesystem::path, std::string> log_to_file(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create " + dir.string() + ": " + ec.message());
  if (auto narrowed = hub::narrow_private_folder(dir); !narrowed) {
    return std::unexpected(narrowed.error());
  }
  const auto file = dir / kLogFileName;
  // Made here with its mode, and narrowed when an older file is wider: the sink opens it with
  // whatever mode the umask gives, and a log may name staff and devices. Never through a link,
  // and a FIFO put there is refused instead of waited on for a reader.
  const core::OwnedFd fd(::open(file.c_str(),
                                O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                hub::kPrivateFileMode));
  if (!fd.valid()) {
    return std::unexpected("cannot open " + file.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected("cannot open " + file.string() + ": not a regular file");
  }
  if (st.st_nlink > 1) {
    return std::unexpected("cannot open " + file.string() + ": " +
                           std::string(core::kMoreThanOneLink));
  }
  if (::fchmod(fd.get(), hub::kPrivateFileMode) != 0) {
    return std::unexpected("cannot protect " + file.string() + ": " + std::strerror(errno));
  }
  try {
    // No older files are kept: at the limit the one file starts afresh.
    auto to_file =
        std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), kLogFileLimit, 0);
    core::log::use_sinks({std::make_shared<spdlog::sinks::stdout_color_sink_mt>(), to_file});
  } catch (const std::exception& e) {
    return std::unexpected("cannot open " + file.string() + ": " + e.what());
  }
  return file;
}

}  // namespace kelpo::app

#include "core/stored_enum.hpp"

#include <spdlog/spdlog.h>

#include <memory>

namespace kelpo::core {
namespace {

std::shared_ptr<spdlog::logger> core_logger() {
  if (auto logger = spdlog::get("kelpo_core")) return logger;
  return spdlog::default_logger();
}

// A stored text is shown in the log at most this long, so a damaged row cannot flood it.
constexpr std::size_t kLoggedTextLimit = 64;

}  // namespace

void log_unknown_stored(std::string_view what, std::string_view text, std::string_view stand_in) {
  const bool cut = text.size() > kLoggedTextLimit;
  core_logger()->warn("stored {} \"{}{}\" is not a known name; read as {}", what,
                      text.substr(0, kLoggedTextLimit), cut ? "..." : "", stand_in);
}

}  // namespace kelpo::core

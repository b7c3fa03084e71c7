#include "core/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace kelpo::core::log {

namespace {

struct Sinks {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> list{std::make_shared<spdlog::sinks::stderr_color_sink_mt>()};
};

Sinks& sinks() {
  static Sinks instance;
  return instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> logger(const std::string& target) {
  auto& shared = sinks();
  // Under the mutex: two threads asking for a new target at once would both register it, and
  // the registry refuses a second logger of one name.
  std::lock_guard lock(shared.mutex);
  if (auto existing = spdlog::get(target)) return existing;
  auto made = std::make_shared<spdlog::logger>(target, shared.list.begin(), shared.list.end());
  spdlog::initialize_logger(made);
  return made;
}

void use_sinks(std::vector<spdlog::sink_ptr> chosen) {
  auto& shared = sinks();
  std::lock_guard lock(shared.mutex);
  shared.list = std::move(chosen);
  spdlog::apply_all(
      [&](const std::shared_ptr<spdlog::logger>& each) { each->sinks() = shared.list; });
}

}  // namespace kelpo::core::log

#include "hub/containment.hpp"

#include <spdlog/spdlog.h>

#include "hub/log.hpp"

namespace kelpo::hub {

void log_failure(std::string_view unit, const std::exception_ptr& error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      logger()->error("{} failed: {}", unit, e.what());
    } catch (...) {
      logger()->error("{} failed: unknown exception", unit);
    }
  } catch (...) {
    // The log itself failed (no memory, say): the unit still ends; nothing more can be told.
  }
}

}  // namespace kelpo::hub

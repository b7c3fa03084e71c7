#include "app/staged_restore.hpp"

#include "core/clock.hpp"
#include "store/backup/backup_restore.hpp"

namespace kelpo::app {

store::StoreResult<void> apply_staged_restore(const std::filesystem::path& database,
                                              spdlog::logger& log) {
  using Kind = store::backup::SwapOutcome::Kind;
  auto swapped = store::backup::apply_staged_restore(database, core::system_clock().now_ms());
  if (!swapped) return std::unexpected(std::move(swapped).error());
  if (swapped->kind == Kind::restored) {
    log.info("restored the staged backup; the previous database is kept as {}",
             store::backup::set_aside_path(database, "").string());
    if (swapped->unprinted_jobs > 0) {
      log.info("the restored backup owed {} print jobs; they will not print",
               swapped->unprinted_jobs);
    }
  } else if (swapped->kind == Kind::refused) {
    log.error("staged restore refused ({}); kept the current database, the staged file is {}",
              swapped->reason, store::backup::rejected_restore_path(database).string());
  }
  return {};
}

}  // namespace kelpo::app

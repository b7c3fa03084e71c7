#pragma once

// The staged restore at a hub's boot (`kelpo hub` and the app alike), before the store opens: the
// swap (store/backup/backup_restore.hpp) and what it did, told in the log.

#include <filesystem>

#include <spdlog/logger.h>

#include "store/store_error.hpp"

namespace kelpo::app {

// Swaps a staged restore in and logs what the swap did; a failure is the swap's, for the boot to
// stop with.
store::StoreResult<void> apply_staged_restore(const std::filesystem::path& database,
                                              spdlog::logger& log);

}  // namespace kelpo::app

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "store/db/pool.hpp"
#include "store/migrations.hpp"
#include "store/startup_steps.hpp"
#include "store/storage_fault.hpp"

namespace kelpo::store {

// How `Store::open` opens a database: the defaults are the hub's own (the embedded migrations,
// every start-up step); tests and the boot's special cases choose their own.
struct OpenOptions {
  // The read connections (`max_connections` of them at most); the writer has the same times.
  db::PoolOptions pool;
  std::span<const Migration> migrations = embedded_migrations();
  std::vector<StartupStep> steps = startup_steps();
  // How the store reads the free space in its file's folder (storage_fault.hpp's free_space;
  // a test stands in for a disk that fills).
  std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)> free_space =
      store::free_space;
};

}  // namespace kelpo::store

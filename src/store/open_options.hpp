#pragma once

#include <span>
#include <vector>

#include "store/db/pool.hpp"
#include "store/migrations.hpp"
#include "store/startup_steps.hpp"

namespace kelpo::store {

// How `Store::open` opens a database: the defaults are the hub's own (the embedded migrations,
// every start-up step); tests and the boot's special cases choose their own.
struct OpenOptions {
  // The read connections (`max_connections` of them at most); the writer has the same times.
  db::PoolOptions pool;
  std::span<const Migration> migrations = embedded_migrations();
  std::vector<StartupStep> steps = startup_steps();
};

}  // namespace kelpo::store

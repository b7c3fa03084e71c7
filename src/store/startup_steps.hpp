#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

// A start-up step: runs at every open after the migrations, inside the open's one write
// transaction (all steps commit together or not at all), and must find on its own that it has
// nothing left to do. It runs only when the migrations reach `needs_version`, the schema
// version whose tables it uses (a store opened on a shorter list of migrations, as in tests,
// has no such tables). `name` says which step it is in logs and tests.
struct StartupStep {
  std::string_view name;
  std::int64_t needs_version = 0;
  std::function<StoreResult<void>(db::WriteTransaction&)> run;
};

// The steps every open runs, in order; the one table of them.
std::vector<StartupStep> startup_steps();

}  // namespace kelpo::store

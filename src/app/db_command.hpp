#pragma once

#include <filesystem>
#include <ostream>

namespace kelpo::app {

// `kelpo db [FILE]`: opens the database file (running its migrations), then prints its
// migration ledger and its latest event. Answers the process exit code.
int run_db_command(const std::filesystem::path& file, std::ostream& out, std::ostream& err);

}  // namespace kelpo::app

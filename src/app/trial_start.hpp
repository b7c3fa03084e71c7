#pragma once

#include <ostream>

#include "app/app_run.hpp"

namespace kelpo::app {

// The line a trial start answers once it got as far as serving: "kelpo VERSION started".
inline constexpr const char* kTrialStartedSuffix = " started";

// `kelpo --trial-start …`: what the updater runs of a new program, with the running app's own
// options, before it installs it. It starts as the app would, as far as it can beside the app
// that still runs on the same folders: its identity, the updater's settings, the data folder's
// role record (with the device token's key) and the embedded interface served on a port of its
// own; then it writes "kelpo VERSION started" on `out` and ends (0). It boots no role: the running
// app holds the database, the data folder's lock and the ports. Any failure ends it with a
// status other than 0 and the reason on standard error.
int run_trial_start(const AppOptions& options, std::ostream& out);

}  // namespace kelpo::app

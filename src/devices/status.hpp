#pragma once

#include <functional>
#include <vector>

#include "core/printers/records.hpp"

// Whether each printer answers right now. The status list always names every printer it was
// given: a printer whose probe says no, fails or throws is offline, and one bad probe never
// costs the others their answer.
namespace kelpo::devices {

using Probe = std::function<bool(const core::Printer&)>;

// Runs `probe` for every printer on a thread of its own and waits for all of them; answers one
// status per printer, in the given order. `probe` must be callable from several threads at once
// and bound its own time. Blocks the calling thread.
std::vector<core::PrinterStatus> printer_statuses(const std::vector<core::Printer>& printers,
                                                  const Probe& probe);

}  // namespace kelpo::devices

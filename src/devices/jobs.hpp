#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "core/orders/send_results.hpp"
#include "core/printers/records.hpp"
#include "devices/escpos.hpp"
#include "devices/transport.hpp"

// Print jobs: a finished document with the printer it is for, and the running of a batch of
// them side by side, each within its deadline. A printer that fails is reported, never retried,
// and never stops the others.
namespace kelpo::devices {

struct PrintJob {
  std::string printer_id;
  std::string printer_name;
  // Where the bytes go, or why the printer's address cannot be used (the job still runs, so
  // that its failure is reported like any other).
  std::expected<PrintTarget, TransportError> target;
  escpos::Bytes bytes;
  // The printer's kind and address as stored, so that a job kept for later runs the same.
  std::string printer_kind;
  std::string printer_address;
};

// The job of `printer` for `bytes`, its address read by kind.
PrintJob print_job(const core::Printer& printer, escpos::Bytes bytes);

// Jobs for one Bluetooth printer travel as one, in order, on the first one's connection; every
// other job stays as it is.
std::vector<PrintJob> merge_jobs(std::vector<PrintJob> jobs);

// One job: nothing when the bytes were delivered, else its failure.
std::optional<core::PrintFailure> send_job(const PrintJob& job, BluetoothLink* bluetooth,
                                           Deadline deadline = std::chrono::seconds(3));

// Merges the jobs, sends each on a thread of its own and waits for all of them (each bounded by
// its deadline). Answers the failures sorted by printer name, byte by byte, completion order kept
// among equal names. A job whose run ends abnormally (it threw) is a failure of its printer,
// never a silent success. Blocks the calling thread; `bluetooth` may be null.
std::vector<core::PrintFailure> run_jobs(std::vector<PrintJob> jobs, BluetoothLink* bluetooth,
                                         Deadline deadline = std::chrono::seconds(3));

}  // namespace kelpo::devices

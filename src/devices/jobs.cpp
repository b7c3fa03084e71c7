#include "devices/jobs.hpp"

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "core/json/record.hpp"
#include "core/thread_name.hpp"

namespace kelpo::devices {
namespace {

core::PrintFailure failure_of(const PrintJob& job, const TransportError& error) {
  return {job.printer_id, job.printer_name, std::string(error.code()), error.message()};
}

}  // namespace

PrintJob print_job(const core::Printer& printer, escpos::Bytes bytes) {
  const std::string kind(core::json::to_text(printer.kind));
  return PrintJob{printer.id,       printer.name, parse_target(kind, printer.address),
                  std::move(bytes), kind,         printer.address};
}

std::vector<PrintJob> merge_jobs(std::vector<PrintJob> jobs) {
  std::vector<PrintJob> merged;
  for (auto& job : jobs) {
    const bool bluetooth = job.target && std::holds_alternative<BluetoothTarget>(*job.target);
    if (bluetooth) {
      auto first = std::ranges::find_if(
          merged, [&](const PrintJob& m) { return m.printer_id == job.printer_id; });
      if (first != merged.end()) {
        first->bytes.insert(first->bytes.end(), job.bytes.begin(), job.bytes.end());
        continue;
      }
    }
    merged.push_back(std::move(job));
  }
  return merged;
}

std::optional<core::PrintFailure> send_job(const PrintJob& job, BluetoothLink* bluetooth,
                                           Deadline deadline) {
  if (!job.target) return failure_of(job, job.target.error());
  auto sent = send(*job.target, job.bytes, deadline, bluetooth);
  if (!sent) return failure_of(job, sent.error());
  return std::nullopt;
}

std::vector<core::PrintFailure> run_jobs(std::vector<PrintJob> jobs, BluetoothLink* bluetooth,
                                         Deadline deadline) {
  jobs = merge_jobs(std::move(jobs));
  std::mutex lock;
  std::vector<core::PrintFailure> failures;  // in order of completion
  std::vector<std::thread> threads;
  threads.reserve(jobs.size());
  for (const auto& job : jobs) {
    threads.emplace_back([&, job = &job] {
      core::name_this_thread("kelpo-print");
      std::optional<core::PrintFailure> failure;
      try {
        failure = send_job(*job, bluetooth, deadline);
      } catch (...) {
        failure = failure_of(*job, {TransportError::Kind::unreachable, "the print job failed"});
      }
      if (failure) {
        std::lock_guard guard(lock);
        failures.push_back(std::move(*failure));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::ranges::stable_sort(failures, {}, &core::PrintFailure::printer_name);
  return failures;
}

}  // namespace kelpo::devices

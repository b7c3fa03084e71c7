#pragma once

#include <chrono>
#include <optional>

// The deadline of the Bluetooth job running on this thread. `bluetooth::Printers::write` runs a
// job on its caller's thread and marks it for the job's length, so that every call a central
// makes to its stack on the job's behalf ends by the job's bound: no call of an abandoned job
// waits on after the job has answered.
namespace kelpo::devices::bluetooth {

class JobDeadline {
 public:
  explicit JobDeadline(std::chrono::steady_clock::time_point until);
  ~JobDeadline();  // puts back the mark of an enclosing job, if any
  JobDeadline(const JobDeadline&) = delete;
  JobDeadline& operator=(const JobDeadline&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> outer_;
};

// `wanted`, cut to what is left of this thread's job: zero once its bound has passed, `wanted`
// itself outside a job.
std::chrono::milliseconds within_job(std::chrono::milliseconds wanted);

}  // namespace kelpo::devices::bluetooth

#include "devices/job_deadline.hpp"

#include <algorithm>

namespace kelpo::devices::bluetooth {
namespace {

thread_local std::optional<std::chrono::steady_clock::time_point> current;

}  // namespace

JobDeadline::JobDeadline(std::chrono::steady_clock::time_point until) : outer_(current) {
  current = until;
}

JobDeadline::~JobDeadline() { current = outer_; }

std::chrono::milliseconds within_job(std::chrono::milliseconds wanted) {
  if (!current) return wanted;
  const auto now = std::chrono::steady_clock::now();
  if (now >= *current) return std::chrono::milliseconds{0};
  return std::min(wanted, std::chrono::ceil<std::chrono::milliseconds>(*current - now));
}

}  // namespace kelpo::devices::bluetooth

#pragma once

// Failure containment: a connection, a task or a handler that throws ends alone. Its failure is
// logged once, where it is contained, and the hub goes on. Free of Asio and Beast, so the request
// pipeline and the server share it.

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kelpo::hub {

// Logs "<unit> failed: <what>" on the hub's logger (`what` of a std::exception, else "unknown
// exception"). Never throws; a failing log write is dropped. Any thread.
void log_failure(std::string_view unit, const std::exception_ptr& error) noexcept;

// Runs `work()`. When it throws, logs the failure once under `unit` and returns `fallback()`
// instead (an exception of `fallback` passes on to the next boundary). Use it at the boundary of
// a unit only: inner layers let the exception pass, so it is logged once.
template <class Work, class Fallback>
auto contain(std::string_view unit, Work&& work, Fallback&& fallback)
    -> std::invoke_result_t<Work&> {
  try {
    return std::forward<Work>(work)();
  } catch (...) {
    log_failure(unit, std::current_exception());
  }
  return std::forward<Fallback>(fallback)();
}

// The completion handler of a detached coroutine (co_spawn): logs the exception that ended it
// instead of dropping it silently. `unit` must outlive the coroutine (a literal).
struct LogFailure {
  std::string_view unit;
  void operator()(const std::exception_ptr& error) const noexcept {
    if (error) log_failure(unit, error);
  }
};

}  // namespace kelpo::hub

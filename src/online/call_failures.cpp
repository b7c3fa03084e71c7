#include "online/call_failures.hpp"

namespace kelpo::online {

namespace {

constexpr std::int64_t kSummaryEveryMs = 60'000;

std::string failures(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " failure" : " failures");
}

}  // namespace

std::optional<std::string> CallFailures::failed(std::string_view call, const std::string& text,
                                                std::int64_t now_ms) {
  std::lock_guard guard(lock_);
  const std::string head = "kelpo online: " + std::string(call);
  auto it = runs_.find(call);
  if (it == runs_.end()) {
    runs_.emplace(std::string(call), Run{.failures = 1, .unwritten = 0, .written_ms = now_ms});
    return head + ": " + text;
  }
  Run& run = it->second;
  ++run.failures;
  ++run.unwritten;
  if (now_ms >= run.written_ms && now_ms - run.written_ms < kSummaryEveryMs) return std::nullopt;
  std::string line = head + " still failing: " + std::to_string(run.unwritten) + " more " +
                     (run.unwritten == 1 ? "failure" : "failures") + ", the last: " + text;
  run.unwritten = 0;
  run.written_ms = now_ms;
  return line;
}

std::optional<std::string> CallFailures::succeeded(std::string_view call) {
  std::lock_guard guard(lock_);
  auto it = runs_.find(call);
  if (it == runs_.end()) return std::nullopt;
  std::string line =
      "kelpo online: " + std::string(call) + " recovered after " + failures(it->second.failures);
  runs_.erase(it);
  return line;
}

}  // namespace kelpo::online

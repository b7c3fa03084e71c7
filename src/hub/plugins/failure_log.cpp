#include "hub/plugins/failure_log.hpp"

namespace kelpo::hub::plugins {

namespace {

constexpr std::int64_t kSummaryEveryMs = 60'000;

std::string failures(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " failure" : " failures");
}

}  // namespace

std::optional<std::string> FailureLog::failed(std::string_view plugin_id, std::int64_t seq,
                                              const std::string& text, std::int64_t now_ms) {
  const std::string head = "plugin " + std::string(plugin_id);
  auto it = runs_.find(plugin_id);
  if (it == runs_.end()) {
    runs_.emplace(std::string(plugin_id), Run{.failures = 1, .unwritten = 0, .written_ms = now_ms});
    return head + " failed on event " + std::to_string(seq) + ": " + text;
  }
  Run& run = it->second;
  ++run.failures;
  ++run.unwritten;
  if (now_ms >= run.written_ms && now_ms - run.written_ms < kSummaryEveryMs) return std::nullopt;
  const std::string line = head + " still failing on event " + std::to_string(seq) + ": " +
                           std::to_string(run.unwritten) + " more " +
                           (run.unwritten == 1 ? "failure" : "failures") + ", the last: " + text;
  run.unwritten = 0;
  run.written_ms = now_ms;
  return line;
}

std::optional<std::string> FailureLog::succeeded(std::string_view plugin_id, std::int64_t seq) {
  auto it = runs_.find(plugin_id);
  if (it == runs_.end()) return std::nullopt;
  std::string line = "plugin " + std::string(plugin_id) + " recovered on event " +
                     std::to_string(seq) + " after " + failures(it->second.failures);
  runs_.erase(it);
  return line;
}

}  // namespace kelpo::hub::plugins

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelpo::hub::plugins {

// The log lines of a plugin's event failures that the host retries without limit (a service
// that cannot be reached fails the same event at every pass, once a second): the first failure
// is written as it is, then at most one summary a minute while the failures last, and one line
// when an event succeeds again. Keyed by plugin id; one thread at a time. Each call answers
// the line to write, if any.
class FailureLog {
 public:
  // "plugin {id} failed on event {seq}: {text}" for the first failure of a run; later ones are
  // counted, and "plugin {id} still failing on event {seq}: {n} more failures, the last: {text}"
  // is written when a minute of `now_ms` passed since the previous line (or the clock went back).
  std::optional<std::string> failed(std::string_view plugin_id, std::int64_t seq,
                                    const std::string& text, std::int64_t now_ms);
  // Ends the plugin's run of failures, if any, with "plugin {id} recovered on event {seq} after
  // {n} failures".
  std::optional<std::string> succeeded(std::string_view plugin_id, std::int64_t seq);

 private:
  struct Run {
    std::int64_t failures = 0;
    std::int64_t unwritten = 0;  // failures since the last line
    std::int64_t written_ms = 0;
  };

  std::map<std::string, Run, std::less<>> runs_;
};

}  // namespace kelpo::hub::plugins

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The log lines of the link's periodic calls (the heartbeat, the scheduled kitchen send), which
// fail again at every turn while the service or the store is out: the first failure of a run is
// written as "kelpo online: {call}: {text}", then at most one summary a minute while the failures
// last, "kelpo online: {call} still failing: {n} more failures, the last: {text}", and one line
// when the call succeeds again, "kelpo online: {call} recovered after {n} failures". The same
// rule as the plugin host's for event failures. Each call's run is its own; safe from any thread.
namespace kelpo::online {

class CallFailures {
 public:
  // The line to write for a failure of `call` at `now_ms`, if any. A summary is due once a
  // minute of `now_ms` has passed since the previous line (or the clock went back).
  std::optional<std::string> failed(std::string_view call, const std::string& text,
                                    std::int64_t now_ms);
  // Ends the call's run of failures, if any, with its recovery line.
  std::optional<std::string> succeeded(std::string_view call);

 private:
  struct Run {
    std::int64_t failures = 0;
    std::int64_t unwritten = 0;  // failures since the last line
    std::int64_t written_ms = 0;
  };

  std::mutex lock_;
  std::map<std::string, Run, std::less<>> runs_;
};

}  // namespace kelpo::online

#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The two inbound firewall rules a hub needs on Windows (its API on TCP 7420, DNS-SD on UDP
// 5353): reading their state through `netsh` and the elevated script that replaces both. The
// builders here are pure; running `netsh` and PowerShell is the job of a `RuleRunner`, which
// exists only where Windows does. On other systems the commands answer the platform with state
// "unknown" and a fix is never attempted.
namespace kelpo::app::firewall {

struct FirewallRule {
  std::string_view name;
  std::string_view protocol;
  std::uint16_t port;
};

inline constexpr std::array<FirewallRule, 2> kRules = {{
    {"kelpo (main POS)", "TCP", 7420},
    {"kelpo (discovery)", "UDP", 5353},
}};

enum class RuleState { present, absent, undetermined };

// The `FirewallStatus` record: platform "windows", "macos", "linux" or "other"; state "ok",
// "missing" or "unknown".
struct FirewallStatus {
  std::string platform;
  std::string state;
  bool operator==(const FirewallStatus&) const = default;
};
std::string to_json(const FirewallStatus& status);

// This build's platform word.
std::string_view platform();

// The argument `netsh` gets to show one rule: advfirewall firewall show rule name="<name>" verbose
std::string show_rule_argument(std::string_view rule_name);

// What one `netsh` run gave: not started, or its exit code and standard output.
struct RunResult {
  bool started = false;
  int exit_code = 0;
  std::string output;
};
using RuleRunner = std::function<RunResult(std::string_view argument)>;

// Present when `netsh` ran, ended with 0 and its output (UTF-8, invalid sequences replaced)
// contains the program path, both under full Unicode lower-casing; absent on any other exit
// code or when the path is not mentioned; undetermined when it could not start.
RuleState rule_state(const RunResult& run, std::string_view program_path);

// Both rules in table order: no program path or rule 1 undetermined answers "unknown" without
// asking for rule 2; rule 2 undetermined "unknown"; either absent "missing"; else "ok".
FirewallStatus rules_status(const std::optional<std::string>& program_path, const RuleRunner& run,
                            std::string_view platform_word = "windows");

// Refuses a program path that cmd.exe would reinterpret inside the elevated command line
// (`%`, `"`, `^`, `!`, control characters), with the reason.
std::expected<void, std::string> check_program_path(std::string_view program_path);

// The PowerShell script that runs, elevated, "cmd.exe /c" with the two deletes then the two adds
// joined by " & ", single quotation marks doubled. Refuses the path as `check_program_path` does.
std::expected<std::string, std::string> elevated_script(std::string_view program_path);

// The script as PowerShell's -EncodedCommand wants it: UTF-16LE bytes in standard Base64.
std::string encoded_command(std::string_view script);

}  // namespace kelpo::app::firewall

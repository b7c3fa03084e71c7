#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which shell module and plugin commands each window of the interface may call. The table is
// fixed at build time and read-only; safe from any thread.
namespace kelpo::app::permissions {

// Where the calling page came from: the interface the shell serves itself, or anything else.
enum class Origin { local, remote };

// The window patterns of one allowed command key ("plugin:<module>|<command>").
struct Grant {
  std::string key;
  std::vector<std::string> windows;  // glob patterns, sorted
};

// Every allowed key, sorted by key; one grant each.
const std::vector<Grant>& table();

// "*" matches any run of characters (the empty one too); every other character only itself,
// case-sensitively.
bool glob_match(std::string_view pattern, std::string_view text);

// Nothing when the call may run; otherwise the refusal text "Command <name> not allowed by ACL".
// App commands (not "plugin:" names) from local content are never looked up; from a remote
// origin everything is refused.
std::optional<std::string> check(std::string_view name, std::string_view window_label,
                                 Origin origin);

// Nothing when the opener may open `url`; otherwise "Not allowed to open url <url>".
std::optional<std::string> check_open_url(std::string_view url);

}  // namespace kelpo::app::permissions

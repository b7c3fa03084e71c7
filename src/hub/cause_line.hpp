#pragma once

#include <string_view>

namespace kelpo::hub {

// Writes one line, `prefix` then `text`, to standard error (for causes that must not reach the
// client, such as "plugin error: ").
void write_cause_line(std::string_view prefix, std::string_view text);

}  // namespace kelpo::hub

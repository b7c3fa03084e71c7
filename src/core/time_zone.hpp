#pragma once

#include <string_view>

namespace kelpo::core::time_zone {

// Whether the name is a zone or link of the system's IANA time-zone database
// ("America/Mexico_City", "UTC"). A lookup by name among the loaded zones: a text is never
// used as a file path.
bool is_known(std::string_view name);

}  // namespace kelpo::core::time_zone

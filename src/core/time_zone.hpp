#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelpo::core::time_zone {

// Whether the name is a zone or link of the system's IANA time-zone database
// ("America/Mexico_City", "UTC"). A lookup by name among the loaded zones: a text is never
// used as a file path.
bool is_known(std::string_view name);

// The instant `ms` as printed on documents in the zone `name` ("%d/%m/%Y %H:%M", or "%H:%M"
// without the date). A zone the database does not know counts as UTC.
std::string local_time_text(std::string_view name, std::int64_t ms, bool with_date);

}  // namespace kelpo::core::time_zone

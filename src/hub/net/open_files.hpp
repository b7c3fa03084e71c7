#pragma once

#include <cstddef>

namespace kelpo::hub {

// Raises the process's soft limit on open files to its hard limit, so that the usual soft limit
// of 1,024 does not decide how many connections the hub can hold. Returns the soft limit in
// force afterwards: the old one when it cannot be raised, a large figure for "unlimited".
// Process-wide; call it before the listeners start.
std::size_t raise_open_file_limit();

}  // namespace kelpo::hub

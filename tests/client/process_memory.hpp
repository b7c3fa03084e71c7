#pragma once

// What the test process holds in memory, for the relay's bounds on what it keeps of bodies.

#include <cstdint>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator interface (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kelpo::client::testing {

// The process's live bytes under the sanitizer (its quarantine of freed blocks left out), or,
// without it, its resident pages.
inline std::int64_t memory_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
#endif
}

}  // namespace kelpo::client::testing

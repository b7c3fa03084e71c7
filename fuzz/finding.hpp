#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelpo::fuzz {

// Stops the run on a broken promise of the JSON layer. The abort is what libFuzzer catches: it
// writes the input that caused it as a crash artifact and names its path.
[[noreturn]] inline void finding(std::string_view what, std::string_view first = {},
                                 std::string_view second = {}) {
  std::fprintf(stderr, "\nFINDING: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!first.empty()) {
    std::fprintf(stderr, "  first:  %.*s\n", static_cast<int>(first.size()), first.data());
  }
  if (!second.empty()) {
    std::fprintf(stderr, "  second: %.*s\n", static_cast<int>(second.size()), second.data());
  }
  std::abort();
}

}  // namespace kelpo::fuzz

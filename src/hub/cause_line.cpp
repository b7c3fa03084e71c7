#include "hub/cause_line.hpp"

#include <cstdio>
#include <string>

namespace kelpo::hub {

void write_cause_line(std::string_view prefix, std::string_view text) {
  std::string line(prefix);
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kelpo::hub

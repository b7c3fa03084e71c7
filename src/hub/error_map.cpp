#include "hub/error_map.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kelpo::hub::error {

ApiError field_error(std::string_view field, std::string_view code) {
  return ApiError::validation_from({std::pair{field, code}});
}

ApiError no_such(std::string_view what) {
  return ApiError(404, "not_found", "No such " + std::string(what));
}

void write_cause_line(std::string_view prefix, std::string_view text) {
  std::string line(prefix);
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kelpo::hub::error

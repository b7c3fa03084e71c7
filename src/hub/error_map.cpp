#include "hub/error_map.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kelpo::hub::error {

ApiError map_store_error(const store::StoreError& error) {
  return ApiError::internal(error.text());
}

ApiError map_field_errors(const core::FieldErrors& errors) { return ApiError::validation(errors); }

ApiError map_read_error(const core::json::ReadError& error) {
  return ApiError(static_cast<std::uint16_t>(error.status()), std::string(error.code()),
                  error.api_message());
}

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

#include "hub/errors/common.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "core/json/value.hpp"

namespace kelpo::hub::error {

ApiError map_store_error(const store::StoreError& error) {
  ApiError internal = ApiError::internal(error.text());
  if (const auto fault = error.storage_fault()) return storage_refusal(*fault);
  return internal;
}

ApiError storage_refusal(store::StorageFault fault) {
  switch (fault) {
    case store::StorageFault::disk_full:
      return ApiError(507, "disk_full", "The hub's disk is full: free some space on the hub PC");
    case store::StorageFault::data_folder_gone:
      return ApiError(503, "data_folder_gone",
                      "The hub cannot keep its data: the data folder was moved or deleted; put "
                      "it back where it was");
    case store::StorageFault::database_damaged:
      return ApiError(503, "database_damaged",
                      "The hub's database is damaged: check the hub PC's disk and restore a "
                      "backup");
    case store::StorageFault::disk_error:
      break;
  }
  return ApiError(503, "storage_unavailable",
                  "The hub cannot use its disk right now: check the hub PC's disk");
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

}  // namespace kelpo::hub::error

#include "hub/errors/stations.hpp"

namespace kelpo::hub::error {

ApiError map_stations_error(const store::stations::StationError& e) {
  using Kind = store::stations::StationError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("work area");
    case Kind::no_such_printer:
      return field_error("printerIds", "unknown");
    case Kind::fallback_station:
      return ApiError(409, "fallback_station",
                      "The fallback work area always stays open; make another one the fallback "
                      "first");
    case Kind::store:
      break;
  }
  return store_failure(e, "work area change failed");
}

}  // namespace kelpo::hub::error

#include "hub/errors/shifts.hpp"

#include <cstdio>

#include "store/shifts/shifts.hpp"

namespace kelpo::hub::error {

ApiError map_shifts_error(const store::shifts::ShiftError& e) {
  using Kind = store::shifts::ShiftError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("shift");
    case Kind::already_open:
      return ApiError(409, "shift_already_open", "A shift is already open");
    case Kind::closed:
      return ApiError(409, "shift_closed", "That shift is already closed");
    case Kind::count:
      std::fprintf(stderr, "shift close count: %s\n", e.what().c_str());
      return field_error("ingredientCounts", "unknown");
    case Kind::store:
      break;
  }
  return store_failure(e, "shift change failed");
}

std::expected<void, ApiError> require_open_shift(store::db::Connection& tx) {
  auto open = store::shifts::open_shift_id(tx);
  if (!open) return std::unexpected(map_store_error(open.error()));
  if (!*open)
    return std::unexpected(ApiError(409, "no_open_shift", "Open a shift before taking money"));
  return {};
}

}  // namespace kelpo::hub::error

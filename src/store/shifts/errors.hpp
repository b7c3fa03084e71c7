#pragma once

#include <expected>

#include "store/domain_error.hpp"

// Why a shift operation refused or failed; the hub converts it in hub/errors/shifts.
namespace kelpo::store::shifts {

enum class ShiftErrorKind {
  not_found,     // no shift has that id
  already_open,  // a shift is already open
  closed,        // the shift exists but is closed
  count,         // the close's ingredient counts failed; `what()` says why
  store,
};
using ShiftError = DomainError<ShiftErrorKind>;

template <class T>
using ShiftResult = std::expected<T, ShiftError>;

}  // namespace kelpo::store::shifts

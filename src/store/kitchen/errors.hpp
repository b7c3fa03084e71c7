#pragma once

#include <expected>

#include "store/domain_error.hpp"

// Why a kitchen or work-area operation refused or failed; the hub converts them in
// hub/errors/kitchen and hub/errors/stations.
namespace kelpo::store::kitchen {

enum class KitchenErrorKind {
  not_sent,  // an id names no order item, or one never sent
  store,
};
using KitchenError = DomainError<KitchenErrorKind>;

}  // namespace kelpo::store::kitchen

namespace kelpo::store::stations {

enum class StationErrorKind {
  not_found,         // no live station has that id
  no_such_printer,   // a printer id names no live printer (`what()` says which)
  fallback_station,  // the change would close or archive the fallback
  store,
};
using StationError = DomainError<StationErrorKind>;

template <class T>
using StationResult = std::expected<T, StationError>;

}  // namespace kelpo::store::stations

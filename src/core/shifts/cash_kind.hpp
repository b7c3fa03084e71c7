#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// A cash movement's direction, apart from the shift's records so that the sales arithmetic that
// sums the drawer (core/reports/sales_summary.hpp) takes it without them.
namespace kelpo::core {

// Direction of a cash movement into or out of the drawer.
enum class CashKind { In, Out };
constexpr auto describe(json::For<CashKind>) {
  return json::enumeration<CashKind>("CashKind", {"in", "out"});
}
constexpr StoredStandIn<CashKind> stored_stand_in(json::For<CashKind>) {
  return {CashKind::In, "cash movement kind"};
}

}  // namespace kelpo::core

#pragma once

#include <cstdint>
#include <vector>

#include "core/json/record.hpp"
#include "core/reports/sales_records.hpp"
#include "core/shifts/records.hpp"

// A shift's X/Z report: the shift, its cash movements and the sales report body, apart from the
// shift's records so that the checks of a shift's requests do not take the sales records.
namespace kelpo::core {

// X while the shift is open, Z once it is closed.
enum class ReportKind { X, Z };
constexpr auto describe(json::For<ReportKind>) {
  return json::enumeration<ReportKind>("ReportKind", {"X", "Z"});
}

struct ShiftReport {
  ReportBody body;
  ReportKind kind = ReportKind::X;
  Shift shift;
  std::vector<CashMovement> movements;
  std::int64_t generated_at = 0;
};

// The body's members stand at the report's own level, after the four of the report.
constexpr auto describe(json::For<ShiftReport>) {
  using json::field;
  using R = ShiftReport;
  return json::record<R>("ShiftReport", field("kind", &R::kind), field("shift", &R::shift),
                         field("movements", &R::movements), field("generatedAt", &R::generated_at),
                         json::flatten(&R::body));
}

}  // namespace kelpo::core

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/reports/sales_records.hpp"
#include "devices/documents.hpp"

// The X report of an open shift or the Z report of a closed one, as a report document.
namespace kelpo::devices {

// The shift as its report names it; times already written in the restaurant's zone.
struct ShiftHeading {
  bool closed = false;  // Z when closed, X while open
  std::int64_t number = 0;
  std::optional<std::string> opened_by_name;
  std::optional<std::string> closed_by_name;
  std::string opened_at_text;
  std::string until_text;  // the closing time, or while open the report's generation time
};

ReportTicket shift_report_ticket(const ShiftHeading& shift, const core::ReportBody& body,
                                 const DocumentContext& context, std::size_t width);

}  // namespace kelpo::devices

#pragma once

#include <optional>
#include <span>

#include "core/printers/records.hpp"

// Which printer serves receipts and which drives the cash drawer, over the live printers in
// list order (receipt printer first, then by name).
namespace kelpo::core::printers {

// The flagged receipt printer; else the only printer when there is exactly one; else none.
std::optional<Printer> pick_receipt_printer(std::span<const Printer> printers);

// The first printer flagged to open the drawer; never a fallback.
std::optional<Printer> pick_drawer_printer(std::span<const Printer> printers);

}  // namespace kelpo::core::printers

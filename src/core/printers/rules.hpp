#pragma once

#include <cstdint>

#include "core/printers/records.hpp"
#include "core/validation.hpp"

// Shape check of a printer as a whole (create and replace).
namespace kelpo::core::printers {

inline constexpr std::size_t kNameLimit = 40;
inline constexpr std::size_t kAddressLimit = 200;

// Name and address trimmed; a device printer's address must read as a printer device
// (`parse_target`, `invalid` otherwise), other kinds' addresses are taken as typed; paper 58 or
// 80 mm.
Validated<PrinterInput> validate_printer_input(PrinterInput input);

}  // namespace kelpo::core::printers

#pragma once

#include <cstdint>

#include "core/printers/records.hpp"
#include "core/validation.hpp"

// Shape check of a printer as a whole (create and replace).
namespace kelpo::core::printers {

inline constexpr std::size_t kNameLimit = 40;
inline constexpr std::size_t kAddressLimit = 200;

// Name and address trimmed; the address must have its kind's form (`invalid` otherwise);
// paper 58 or 80 mm.
Validated<PrinterInput> validate_printer_input(PrinterInput input);

}  // namespace kelpo::core::printers

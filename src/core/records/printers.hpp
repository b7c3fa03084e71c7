#pragma once

#include <cstdint>
#include <string>

#include "core/enums.hpp"

namespace kelpo::core {

// POST /printers, PUT /printers/{id}: a printer as a whole.
struct PrinterInput {
  std::string name;
  PrinterKind kind = PrinterKind::Network;
  std::string address;  // host[:port], device name or Bluetooth address, by `kind`
  std::int64_t paper_mm = 80;
  bool is_receipt = false;
  bool opens_drawer = false;
};

}  // namespace kelpo::core

#pragma once

#include <cstdint>
#include <string>

#include "core/enums.hpp"
#include "core/json/record.hpp"

namespace kelpo::core {

// POST /printers, PUT /printers/{id}: a printer as a whole; an omitted member takes its default
// on replace too.
struct PrinterInput {
  std::string name;
  PrinterKind kind = PrinterKind::Network;
  std::string address;  // host[:port], device name or Bluetooth address, by `kind`
  std::int64_t paper_mm = 80;
  bool is_receipt = false;
  bool opens_drawer = false;

  bool operator==(const PrinterInput&) const = default;
};

constexpr auto describe(json::For<PrinterInput>) {
  using json::field;
  return json::record<PrinterInput>("PrinterInput", field("name", &PrinterInput::name),
                                    field("kind", &PrinterInput::kind),
                                    field("address", &PrinterInput::address),
                                    field("paperMm", &PrinterInput::paper_mm).defaulted(),
                                    field("isReceipt", &PrinterInput::is_receipt).defaulted(),
                                    field("opensDrawer", &PrinterInput::opens_drawer).defaulted());
}

}  // namespace kelpo::core

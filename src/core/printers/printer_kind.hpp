#pragma once

#include "core/json/record.hpp"

// How the hub reaches a printer: part of a printer's record and address, and kept by the store
// as text.
namespace kelpo::core {

enum class PrinterKind { Network, Device, Bluetooth };
constexpr auto describe(json::For<PrinterKind>) {
  return json::enumeration<PrinterKind>("PrinterKind", {"network", "device", "bluetooth"});
}

}  // namespace kelpo::core

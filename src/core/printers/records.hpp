#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/printers/printer_kind.hpp"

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

// A printer as the API shows it, with the work areas whose kitchen tickets print on it (edited
// from the work area's side, never through PrinterInput).
struct Printer {
  std::string id;
  std::string name;
  PrinterKind kind = PrinterKind::Network;
  std::string address;
  std::int64_t paper_mm = 80;
  bool is_receipt = false;
  bool opens_drawer = false;
  std::vector<std::string> station_ids;

  bool operator==(const Printer&) const = default;
};

constexpr auto describe(json::For<Printer>) {
  using json::field;
  return json::record<Printer>(
      "Printer", field("id", &Printer::id), field("name", &Printer::name),
      field("kind", &Printer::kind), field("address", &Printer::address),
      field("paperMm", &Printer::paper_mm).doc("58 or 80."),
      field("isReceipt", &Printer::is_receipt)
          .doc("Prints receipts and bills, and kitchen tickets for work areas without printers."),
      field("opensDrawer", &Printer::opens_drawer)
          .doc("The cash drawer is plugged into this printer."),
      field("stationIds", &Printer::station_ids)
          .doc("Work areas whose tickets print here (edited from the station)."));
}

// One entry of GET /printers/status.
struct PrinterStatus {
  std::string id;
  bool online = false;

  bool operator==(const PrinterStatus&) const = default;
};

constexpr auto describe(json::For<PrinterStatus>) {
  using json::field;
  return json::record<PrinterStatus>("PrinterStatus", field("id", &PrinterStatus::id),
                                     field("online", &PrinterStatus::online));
}

// A Bluetooth LE device heard near the hub (GET /printers/bluetooth).
struct BluetoothDevice {
  std::string id;  // six bytes as upper-case hex joined by ":"
  std::optional<std::string> name;
  std::optional<std::int32_t> rssi;  // dBm
  bool likely_printer = false;

  bool operator==(const BluetoothDevice&) const = default;
};

constexpr auto describe(json::For<BluetoothDevice>) {
  using json::field;
  return json::record<BluetoothDevice>(
             "BluetoothDevice",
             field("id", &BluetoothDevice::id).doc("Save this as the printer's address."),
             field("name", &BluetoothDevice::name),
             field("rssi", &BluetoothDevice::rssi)
                 .doc("Signal strength (dBm); closer to 0 is nearer."),
             field("likelyPrinter", &BluetoothDevice::likely_printer)
                 .doc("Its name or services look like a receipt printer (listed first)."))
      .doc("A Bluetooth device near the main POS.");
}

}  // namespace kelpo::core

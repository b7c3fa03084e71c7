#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/printers/records.hpp"
#include "devices/documents.hpp"
#include "devices/jobs.hpp"

// Kitchen tickets: which printer prints which just-sent items under which heading, and one
// ticket job per printer and heading. This is the one merge rule of kitchen printing: tickets
// are grouped by printer (and heading) here, and jobs for one Bluetooth printer travel together
// when `run_jobs` merges them.
namespace kelpo::devices {

struct KitchenRoute {
  core::Printer printer;
  std::string station_name;           // the heading
  std::vector<std::string> item_ids;  // in the order given
};

// A live work area with the ids of its live printers.
struct StationPrinters {
  std::string id;
  std::string name;
  std::vector<std::string> printer_ids;
};

// A just-sent item and the work area its line went to (none: no row, or no work area).
struct SentItem {
  std::string id;
  std::optional<std::string> station_id;
};

struct KitchenPlan {
  std::vector<KitchenRoute> routes;  // by printer name, then heading
  // Items that no printer takes (their work area has no printer and there is no receipt
  // printer): the caller reports them instead of dropping them in silence.
  std::vector<std::string> unprinted_item_ids;
};

// Items of a work area with printers go to those printers under its name; of a work area
// without printers to the receipt printer under its name; without a live work area to the
// receipt printer under that printer's name.
KitchenPlan kitchen_routes(const std::vector<core::Printer>& printers,
                           const std::vector<StationPrinters>& stations,
                           const std::vector<SentItem>& items);

// One job per route: the order's items of that route, in the order's order, on a ticket of the
// route printer's width. `time` is the hours and minutes of building, shared by all tickets.
std::vector<PrintJob> kitchen_ticket_jobs(const std::vector<KitchenRoute>& routes,
                                          const PrintOrder& order,
                                          const std::vector<std::string>& sent_ids,
                                          const DocumentContext& context, const std::string& time);

}  // namespace kelpo::devices

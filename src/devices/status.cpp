#include "devices/status.hpp"

#include <future>

namespace kelpo::devices {

std::vector<core::PrinterStatus> printer_statuses(const std::vector<core::Printer>& printers,
                                                  const Probe& probe) {
  std::vector<std::future<bool>> probes;
  probes.reserve(printers.size());
  for (const auto& printer : printers) {
    probes.push_back(std::async(std::launch::async, [&probe, &printer] { return probe(printer); }));
  }
  std::vector<core::PrinterStatus> statuses;
  statuses.reserve(printers.size());
  for (std::size_t i = 0; i < printers.size(); ++i) {
    bool online = false;
    try {
      online = probes[i].get();
    } catch (...) {
      online = false;  // a probe that ends abnormally has not shown the printer answering
    }
    statuses.push_back({printers[i].id, online});
  }
  return statuses;
}

}  // namespace kelpo::devices

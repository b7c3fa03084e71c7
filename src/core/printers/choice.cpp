#include "core/printers/choice.hpp"

#include <algorithm>

namespace kelpo::core::printers {

std::optional<Printer> pick_receipt_printer(std::span<const Printer> printers) {
  const auto flagged = std::ranges::find_if(printers, &Printer::is_receipt);
  if (flagged != printers.end()) return *flagged;
  if (printers.size() == 1) return printers.front();
  return std::nullopt;
}

std::optional<Printer> pick_drawer_printer(std::span<const Printer> printers) {
  const auto flagged = std::ranges::find_if(printers, &Printer::opens_drawer);
  if (flagged != printers.end()) return *flagged;
  return std::nullopt;
}

}  // namespace kelpo::core::printers

#include "core/printers/receipt_changes.hpp"

namespace kelpo::core::receipt {

std::vector<std::string> change_lines(std::span<const NamedChange> changes,
                                      std::string_view locale) {
  const bool spanish = locale.starts_with("es");
  std::vector<std::string> lines;
  lines.reserve(changes.size());
  for (const NamedChange& change : changes) {
    const std::string_view label =
        change.change == Change::Extra ? "EXTRA" : (spanish ? "SIN" : "NO");
    std::string line{label};
    line += ' ';
    line += change.ingredient_name;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kelpo::core::receipt

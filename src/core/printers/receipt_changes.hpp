#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/orders/sale_enums.hpp"

namespace kelpo::core {

// An ingredient change of a sold line with the ingredient's name, as a receipt prints it.
struct NamedChange {
  Change change = Change::Remove;
  std::string ingredient_name;
};

namespace receipt {

// One text per change: "EXTRA <name>", or for a removal "NO <name>" ("SIN <name>" on a
// Spanish receipt, that is when the location's locale begins with "es").
std::vector<std::string> change_lines(std::span<const NamedChange> changes,
                                      std::string_view locale);

}  // namespace receipt
}  // namespace kelpo::core

#pragma once

#include <cstdint>
#include <string>

// A sold line as the sales fold reads it, apart from the rest of the sales data so that the
// store's summing of lines (store/sales/sold_lines.hpp) takes it alone.
namespace kelpo::core {

struct SoldLine {
  std::string product_id;    // not used by the summary
  std::string product_name;  // the name stored with the line
  std::string category_name;
  std::int64_t quantity = 0;
  std::int64_t amount_cents = 0;  // subtotal minus the line's discount
  std::int64_t tax_cents = 0;
  bool tax_inclusive = false;  // the tax is inside amount_cents, so net leaves it out
};

}  // namespace kelpo::core

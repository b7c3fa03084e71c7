#pragma once

#include <string>

// Editable settings records; every member has a default.
namespace kelpo::core {

// The text around every receipt and whether it prints by itself (setting `receipt`,
// PUT /settings/receipt).
struct ReceiptSettings {
  std::string header;
  std::string footer;
  bool auto_print = true;
};

}  // namespace kelpo::core

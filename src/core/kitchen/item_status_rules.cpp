#include "core/kitchen/item_status_rules.hpp"

namespace kelpo::core::kitchen {

std::vector<std::string> normalize_item_ids(FieldErrors& errors, std::vector<std::string> ids) {
  std::stable_sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) {
    validate::push_error(errors, "itemIds", validate::code::required);
  } else if (ids.size() > kMaxItemIds) {
    validate::push_error(errors, "itemIds", validate::code::too_long);
  }
  return ids;
}

}  // namespace kelpo::core::kitchen

#include "core/settings/records.hpp"

namespace kelpo::core {

InventorySettings merge(InventorySettings current, const InventorySettingsPatch& patch) {
  if (patch.enabled) current.enabled = *patch.enabled;
  if (patch.deduct_on) current.deduct_on = *patch.deduct_on;
  if (patch.stock_policy) current.stock_policy = *patch.stock_policy;
  if (patch.auto86) current.auto86 = *patch.auto86;
  if (patch.void_made_default) current.void_made_default = *patch.void_made_default;
  if (patch.low_stock_alerts) current.low_stock_alerts = *patch.low_stock_alerts;
  return current;
}

}  // namespace kelpo::core

#include "store/inventory/settings.hpp"

#include "core/json/write.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/settings.hpp"
#include "store/settings_readers.hpp"
#include "store/try.hpp"

namespace kelpo::store::inventory {

using core::json::Json;

StoreResult<core::InventorySettings> update_settings(db::WriteTransaction& tx,
                                                     const core::InventorySettingsPatch& patch,
                                                     std::string_view staff_id) {
  KELPO_TRY_ASSIGN(auto current, settings(tx));
  const core::InventorySettings merged = core::merge(std::move(current), patch);
  const Json value = core::json::to_json(merged);
  KELPO_TRY(store::settings::set(tx, store::settings::kInventory, value));
  KELPO_TRY(events::append(tx, {.type = EventType::SettingsInventory,
                                .entity_id = store::settings::kInventory,
                                .payload = value,
                                .staff_id = staff_id}));
  return merged;
}

}  // namespace kelpo::store::inventory

#pragma once

#include <optional>
#include <string_view>

#include "store/db/transaction.hpp"
#include "store/event_type.hpp"
#include "store/events.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::events {

// Appends the event of one change to the entity `entity_id`, made by the member of staff
// `staff_id` (none when the hub acts on its own), on the writer's open transaction. Its payload
// is the record or value given; without one (an archive, or a record that is gone), {"id": id},
// so a reader always learns which entity changed.
//   KELPO_TRY(events::append_change(tx, EventType::AreaArchived, id, staff_id));
//   KELPO_TRY(events::append_change(tx, EventType::DeviceUpdated, id, staff_id, device));
StoreResult<void> append_change(db::WriteTransaction& tx, EventType type,
                                std::string_view entity_id,
                                std::optional<std::string_view> staff_id,
                                std::optional<EventPayload> payload = std::nullopt);

}  // namespace kelpo::store::events

#include "store/change_event.hpp"

#include <string>
#include <utility>

#include "core/json/value.hpp"
#include "store/try.hpp"

namespace kelpo::store::events {

StoreResult<void> append_change(db::WriteTransaction& tx, EventType type,
                                std::string_view entity_id,
                                std::optional<std::string_view> staff_id,
                                std::optional<EventPayload> payload) {
  if (!payload) {
    core::json::Json id_only = core::json::Json::object();
    id_only["id"] = std::string(entity_id);
    payload.emplace(std::move(id_only));
  }
  KELPO_TRY(append(tx, {.type = type,
                        .entity_id = entity_id,
                        .payload = std::move(*payload),
                        .staff_id = staff_id}));
  return {};
}

}  // namespace kelpo::store::events

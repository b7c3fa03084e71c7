#include "store/change_event.hpp"

#include <string>
#include <utility>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "store/try.hpp"

namespace kelpo::store::events {
namespace {

// The payload of a change that names its entity only (an archive, a revocation).
struct IdOnly {
  std::string id;
};
constexpr auto describe(core::json::For<IdOnly>) {
  return core::json::record<IdOnly>("IdOnly", core::json::field("id", &IdOnly::id));
}

}  // namespace

StoreResult<void> append_change(db::WriteTransaction& tx, EventType type,
                                std::string_view entity_id,
                                std::optional<std::string_view> staff_id,
                                std::optional<EventPayload> payload) {
  if (!payload) payload.emplace(core::json::to_json(IdOnly{std::string(entity_id)}));
  KELPO_TRY(append(tx, {.type = type,
                        .entity_id = entity_id,
                        .payload = std::move(*payload),
                        .staff_id = staff_id}));
  return {};
}

}  // namespace kelpo::store::events

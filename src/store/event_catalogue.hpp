#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "store/event_type.hpp"

namespace kelpo::store {

// The realtime topics a device may follow; every entity belongs to exactly one.
namespace topic {
inline constexpr std::string_view kSystem = "system";
inline constexpr std::string_view kOrders = "orders";
inline constexpr std::string_view kService = "service";
inline constexpr std::string_view kDevices = "devices";
inline constexpr std::string_view kShifts = "shifts";
inline constexpr std::string_view kTables = "tables";
inline constexpr std::string_view kMenu = "menu";
inline constexpr std::string_view kInventory = "inventory";
inline constexpr std::string_view kStaff = "staff";
}  // namespace topic

// One row of the registry both the event log and the realtime stream read, so a new event
// names its stored texts and its topic once.
struct EventTypeInfo {
  EventType type;
  std::string_view text;    // as stored in event.type, e.g. "kitchen.item_status"
  std::string_view entity;  // as stored in event.entity, e.g. "order"
  std::string_view topic;   // the realtime topic of `entity`, one of the texts in `topic`
};

// The whole catalogue, in the order of the enumeration.
std::span<const EventTypeInfo> event_catalogue();

std::string_view type_text(EventType type);
std::string_view entity_of(EventType type);
// The type named by `text` exactly, or nothing for a text that names no type.
std::optional<EventType> parse_event_type(std::string_view text);

// The topic of a stored entity text, compared whole and case-sensitively: the topic the
// catalogue gives that entity, else the topic of an entity older rows carry though no type
// writes it any more ("payment", "cash_movement", "floor", "inventory"), else "system".
std::string_view topic_of_entity(std::string_view entity);

// The topic of a stored row: its type's topic when the catalogue knows the type with that
// entity, otherwise the topic of its entity alone. Never fails.
std::string_view topic_of_event(std::string_view type, std::string_view entity);

}  // namespace kelpo::store

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "store/events.hpp"

// One stored event as the realtime stream carries it.
namespace kelpo::hub::realtime {

// The topics a device may follow: system, orders, service, devices, shifts, tables, menu,
// inventory, staff. The topic follows the entity alone, as the event catalogue
// (store/event_types.hpp) declares it; an unknown entity is `system`.
std::string_view topic_of(std::string_view entity);

struct EventFrame {
  std::int64_t seq = 0;
  std::string type;    // e.g. "order.paid"
  std::string entity;  // e.g. "order"
  std::string entity_id;
  std::string_view topic;  // one of the fixed topic texts
  // The full frame as compact JSON, built once and shared by every session that sends it.
  std::shared_ptr<const std::string> json;
};

// The frame of a stored event, its topic taken from the event catalogue (a row whose type or
// entity the catalogue lacks gets the topic of its entity): {alert, data, entity, event, id, seq,
// topic, type} with members sorted by name at every level. Never fails.
EventFrame event_frame(const store::Event& event);

// What table tablets get instead: {entity, event, id, seq, topic, type}, no data, no alert.
std::string reduced_frame(const EventFrame& frame);

}  // namespace kelpo::hub::realtime

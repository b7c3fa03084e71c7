#include "hub/realtime/frame.hpp"

#include <utility>

#include "core/json/writer.hpp"
#include "hub/realtime/alert.hpp"
#include "store/event_catalogue.hpp"

namespace kelpo::hub::realtime {

std::string_view topic_of(std::string_view entity) { return store::topic_of_entity(entity); }

namespace {

// The members every event frame carries, the reduced one as well (a plain object: sorted by
// name whatever is set after).
json::Object frame_members(const EventFrame& frame) {
  json::Object object;
  object.set("entity", frame.entity);
  object.set("event", frame.type);
  object.set("id", frame.entity_id);
  object.set("seq", frame.seq);
  object.set("topic", frame.topic);
  object.set("type", "event");
  return object;
}

}  // namespace

EventFrame event_frame(const store::Event& event) {
  EventFrame frame;
  frame.seq = event.seq;
  frame.type = event.type;
  frame.entity = event.entity;
  frame.entity_id = event.entity_id;
  frame.topic = store::topic_of_event(event.type, event.entity);

  json::Json data = event.payload;
  auto alert = alert_from_event(event.type, data, event.created_at);

  json::Object object = frame_members(frame);
  object.set("alert", alert ? alert_json(*alert) : json::Json(nullptr));
  object.set("data", std::move(data));
  frame.json = std::make_shared<const std::string>(json::to_compact(json::Json(std::move(object))));
  return frame;
}

std::string reduced_frame(const EventFrame& frame) {
  return json::to_compact(json::Json(frame_members(frame)));
}

}  // namespace kelpo::hub::realtime

#include "hub/realtime/frame.hpp"

#include <array>
#include <utility>

#include "core/json/writer.hpp"
#include "hub/realtime/alert.hpp"

namespace kelpo::hub::realtime {

std::string_view topic_of(std::string_view entity) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTopics{{
      {"order", "orders"},         {"payment", "orders"},
      {"online_order", "orders"},  {"service_request", "service"},
      {"device", "devices"},       {"shift", "shifts"},
      {"cash_movement", "shifts"}, {"table", "tables"},
      {"area", "tables"},          {"floor", "tables"},
      {"category", "menu"},        {"product", "menu"},
      {"tax_rate", "menu"},        {"recipe", "menu"},
      {"station", "menu"},         {"inventory", "inventory"},
      {"ingredient", "inventory"}, {"ingredient_category", "inventory"},
      {"staff", "staff"},
  }};
  for (const auto& [name, topic] : kTopics) {
    if (name == entity) return topic;
  }
  return "system";
}

EventFrame event_frame(const store::Event& event) {
  EventFrame frame;
  frame.seq = event.seq;
  frame.type = event.type;
  frame.entity = event.entity;
  frame.entity_id = event.entity_id;
  frame.topic = topic_of(event.entity);

  json::Json data = event.payload;
  auto alert = alert_from_event(event.type, data, event.created_at);

  json::Object object;
  object.set("alert", alert ? alert_json(*alert) : json::Json(nullptr));
  object.set("data", std::move(data));
  object.set("entity", frame.entity);
  object.set("event", frame.type);
  object.set("id", frame.entity_id);
  object.set("seq", frame.seq);
  object.set("topic", frame.topic);
  object.set("type", "event");
  frame.json = std::make_shared<const std::string>(json::to_compact(json::Json(std::move(object))));
  return frame;
}

std::string reduced_frame(const EventFrame& frame) {
  json::Object object;
  object.set("entity", frame.entity);
  object.set("event", frame.type);
  object.set("id", frame.entity_id);
  object.set("seq", frame.seq);
  object.set("topic", frame.topic);
  object.set("type", "event");
  return json::to_compact(json::Json(std::move(object)));
}

}  // namespace kelpo::hub::realtime

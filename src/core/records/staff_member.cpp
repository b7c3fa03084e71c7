#include "core/records/staff_member.hpp"

namespace kelpo::core {
namespace {

json::Json optional_text(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

json::Json fill(json::Object object, const Staff& s) {
  object.set("id", s.id);
  object.set("name", s.name);
  object.set("role", to_text(s.role));
  object.set("active", s.active);
  object.set("stationId", optional_text(s.station_id));
  object.set("stationName", optional_text(s.station_name));
  object.set("createdAt", s.created_at);
  object.set("updatedAt", s.updated_at);
  return json::Json(std::move(object));
}

}  // namespace

json::Json staff_answer(const Staff& staff) {
  return fill(json::Object::in_insertion_order(), staff);
}

json::Json staff_value(const Staff& staff) { return fill(json::Object(), staff); }

}  // namespace kelpo::core

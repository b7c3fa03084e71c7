#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/staff/records.hpp"

namespace kelpo::store {

// A staff member from the eight columns every staff query selects, with the name of its station.
struct StaffRow {
  std::string id;
  std::string name;
  std::string role;  // Role text
  bool active = false;
  std::optional<std::string> station_id;
  std::optional<std::string> station_name;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("role", r.role);
    visit("active", r.active);
    visit("station_id", r.station_id);
    visit("station_name", r.station_name);
    visit("created_at", r.created_at);
    visit("updated_at", r.updated_at);
  }
};

// The PIN length of one member, kept so the sign-in pad knows how many digits to wait for.
struct PinLengthRow {
  std::string id;
  std::int64_t pin_length = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("pin_length", r.pin_length);
  }
};

}  // namespace kelpo::store

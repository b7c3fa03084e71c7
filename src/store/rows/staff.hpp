#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/staff/records.hpp"
#include "core/stored_enum.hpp"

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

  // An unknown role text reads as Role::None, which holds no permission.
  core::Staff to_staff() && {
    return core::Staff{.id = std::move(id),
                       .name = std::move(name),
                       .role = core::read_stored<core::Role>(role),
                       .active = active,
                       .station_id = std::move(station_id),
                       .station_name = std::move(station_name),
                       .created_at = created_at,
                       .updated_at = updated_at};
  }
};

// A staff member behind a live session, and whether that session only drives a station screen.
struct SessionStaffRow {
  StaffRow staff;
  bool screen = false;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    StaffRow::visit_fields(r.staff, visit);
    visit("screen", r.screen);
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

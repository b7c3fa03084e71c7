#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/staff/records.hpp"
#include "core/stored_enum.hpp"

namespace kelpo::store {

// A staff member from the eight columns every staff query selects, with the name of its station;
// its role comes as text.
struct StaffRow {
  core::Staff staff;
  std::string role;  // Role text

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.staff.id);
    visit("name", r.staff.name);
    visit("role", r.role);
    visit("active", r.staff.active);
    visit("station_id", r.staff.station_id);
    visit("station_name", r.staff.station_name);
    visit("created_at", r.staff.created_at);
    visit("updated_at", r.staff.updated_at);
  }

  // An unknown role text reads as Role::None, which holds no permission.
  core::Staff record() && {
    staff.role = core::read_stored<core::Role>(role);
    return std::move(staff);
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

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/patch.hpp"
#include "core/json/record.hpp"
#include "core/staff/role.hpp"

// A staff member as the API shows it, and the request bodies that create and change one. PINs
// are texts, never trimmed.
namespace kelpo::core {

// One staff member as the API and the event log carry it; never the PIN hash or its length.
// Also the signed-in person of a request. A stored role the program does not know reads as
// `Role::None` and is written as "none".
struct Staff {
  std::string id = {};
  std::string name = {};
  Role role = Role::None;
  bool active = false;
  std::optional<std::string> station_id = std::nullopt;
  std::optional<std::string> station_name = std::nullopt;  // also when the area was archived
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const Staff&) const = default;
};

constexpr auto describe(json::For<Staff>) {
  using json::field;
  return json::record<Staff>(
             "Staff", field("id", &Staff::id), field("name", &Staff::name),
             field("role", &Staff::role), field("active", &Staff::active),
             field("stationId", &Staff::station_id)
                 .doc("The work area they work in: their POS also shows its screen (and\n"
                      "they may mark its tickets, whatever their role)."),
             field("stationName", &Staff::station_name), field("createdAt", &Staff::created_at),
             field("updatedAt", &Staff::updated_at))
      .doc("A staff member as the API exposes it (never the PIN hash).");
}

// POST /staff.
struct NewStaffInput {
  std::string name;
  Role role = Role::Cashier;
  std::string pin;
  std::optional<std::string> station_id;

  bool operator==(const NewStaffInput&) const = default;
};

constexpr auto describe(json::For<NewStaffInput>) {
  using json::field;
  return json::record<NewStaffInput>(
      "NewStaffInput", field("name", &NewStaffInput::name), field("role", &NewStaffInput::role),
      field("pin", &NewStaffInput::pin).doc("4-6 digits."),
      field("stationId", &NewStaffInput::station_id).tail_ok().doc("Optional work area."));
}

// PATCH /staff/{id}: absent members stay unchanged.
struct StaffPatch {
  std::optional<std::string> name;
  std::optional<Role> role;
  std::optional<std::string> pin;
  std::optional<bool> active;
  json::Patch<std::string> station_id;  // null removes the work area

  bool operator==(const StaffPatch&) const = default;
};

constexpr auto describe(json::For<StaffPatch>) {
  using json::field;
  return json::record<StaffPatch>(
             "StaffPatch", field("name", &StaffPatch::name), field("role", &StaffPatch::role),
             field("pin", &StaffPatch::pin), field("active", &StaffPatch::active),
             field("stationId", &StaffPatch::station_id).doc("`null` removes the area."))
      .doc("Partial update; omitted fields are unchanged.");
}

}  // namespace kelpo::core
